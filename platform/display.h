// Whether a window system is there to show a window on. The toolkit ends a program when it
// cannot reach one, so the programs with windows ask before starting it.
#pragma once

#include <string>

namespace platform {

// True when QT_QPA_PLATFORM chooses a platform (offscreen, vnc, ...), when WAYLAND_DISPLAY names
// a socket that is there, or when DISPLAY names a display that is not a local one or whose
// socket is there. Otherwise false, and `why` (when given) says what is missing.
bool HaveDisplay(std::string* why = nullptr);

}  // namespace platform
