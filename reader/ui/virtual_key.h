// Qt keys as the virtual-key codes the key map stores: Return (and Enter and Select), the
// arrows, and the application buttons as F1-F6 or the keys a phone reports for them. Every
// other key answers 0: the key map cannot bind it.
#pragma once

#include <cstdint>

class QKeyEvent;

namespace ui {

uint32_t VirtualKeyOf(const QKeyEvent* event);

}  // namespace ui
