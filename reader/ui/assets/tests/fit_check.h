// Whether a window fits a screen of a real size and the finger: a virtual display of exactly
// that size for the test process, and the faults of a shown window or menu on it. Shared by the
// tests of the reader, the plug-ins' dialogs, the home screen and the chooser.
//
// GUI thread only (RealScreen::Start before the QApplication is made).
#pragma once

#include <sys/types.h>

#include <QStringList>
#include <string>

class QMenu;
class QWidget;

namespace ui::testing {

// The screen size and scale a test process was started for, from PELORIN_FIT_SCREEN
// ("240x320:1", "480x640:2", "360x720:1:wayland"); 240x320 at scale 1 when it is not set.
struct FitScreen {
    int width = 240;
    int height = 320;
    int scale = 1;
    bool wayland = false;  // a phone's: a headless Wayland compositor, not an X server
};

// A display of exactly the screen's size that this process draws on: an X server (Xvfb), or
// for a phone's screen a headless Wayland compositor (weston, its kiosk shell, which gives
// every window the whole screen as a phone's shell does). Start sets the environment the
// QApplication reads; the server ends with the object.
class RealScreen {
  public:
    RealScreen() = default;
    RealScreen(const RealScreen&) = delete;
    RealScreen& operator=(const RealScreen&) = delete;
    ~RealScreen();

    // Answers false, with the reason in `why` ("... is not installed" when a program or the
    // toolkit's plug-in for it is missing), when the server cannot be started.
    bool Start(const FitScreen& screen, std::string* why);

  private:
    bool StartX(const FitScreen& screen, std::string* why);
    bool StartWayland(const FitScreen& screen, std::string* why);

    pid_t server_ = -1;
    std::string runtimeFolder_;  // the compositor's XDG_RUNTIME_DIR, removed at the end
};
FitScreen FitScreenOfEnvironment();

// The least height (and width) of a control a finger taps, at `scale`.
int FingerPixels(int scale);

// What is wrong with `window` (shown, a top-level window) on the primary screen, one line per
// fault, each starting with `where`: the window reaching past the screen; a child cut off by
// its parent (outside scroll areas); a text cut in a label, a button, a tab or a tree cell
// whose row has room for it; a control a finger cannot hit (buttons, fields, boxes, tabs, tree
// rows, scroll bars); strip buttons hidden behind the tool bar's extension; a font smaller than
// the scale's. A widget marked with ui::kSlidingText is not judged by its text.
QStringList WindowFaults(QWidget* window, int scale, const QString& where);

// The same for a menu that is shown: past the screen, items in more than one column, items
// lower than a finger, a font smaller than the scale's.
QStringList MenuFaults(QMenu* menu, int scale, const QString& where);

}  // namespace ui::testing
