#include "platform/display.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool Missing(std::string* why, std::string text) {
    if (why != nullptr)
        *why = std::move(text);
    return false;
}

}  // namespace

bool HaveDisplay(std::string* why) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen)
        return true;  // chosen by the caller (offscreen, vnc, ...)
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (wayland[0] == '/' || (runtime && Exists(std::string(runtime) + "/" + wayland)))
            return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        // ":N" and ":N.S" are local displays with a socket; other forms are not checked here.
        if (display[0] != ':')
            return true;
        const std::string number =
            std::string(display + 1).substr(0, std::strcspn(display + 1, "."));
        if (Exists("/tmp/.X11-unix/X" + number))
            return true;
        return Missing(why, std::string("the display ") + display + " is not running");
    }
    return Missing(why, "no display is set (neither DISPLAY nor WAYLAND_DISPLAY)");
}

}  // namespace platform
