// How the window takes the screen it is given: the scale of its layouts (1: made for 240x320,
// 2: for 480x640) and whether it fills the screen with them stretched. Sizes are the screen's
// available logical pixels (what the window system leaves the program, before any device pixel
// ratio).
#pragma once

namespace shell {

struct ScreenFit {
    int scale = 1;
    bool fill = false;  // a phone's screen: the window fills it
};

// A screen this small (in either direction, pixels), or taller than wide, is a phone's.
inline constexpr int kPhoneScreenLimit = 540;

// `requested` is the scale asked for (--scale, or the installed screen variant on a desktop;
// 0 when none). On a phone the screen decides when none was asked for: the largest scale
// whose layout fits it. A scale whose layout does not fit the screen is lowered until it does
// (never below 1).
ScreenFit FitToScreen(int requested, int width, int height);

}  // namespace shell
