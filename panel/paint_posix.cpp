// Without a window system there is no panel to paint.
#include "panel_state.h"

namespace svx {

int32_t PaintPanel(void* /*window*/) {
  return 0;
}

}  // namespace svx
