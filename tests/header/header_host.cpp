// The same host as header_host.c, built as C++.
#include "header_host.c"
