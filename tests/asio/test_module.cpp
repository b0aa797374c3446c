// A library that the registration test links, so that a module of a known file name is loaded.
#include "test_module.h"

int TestModuleMarker() {
  return 7;
}
