#include "reader/shell/screen_fit.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(ScreenFit, TheScaleFitsTheScreenAndPhonesAreFilled) {
    const struct {
        int requested, width, height;
        int scale;
        bool fill;
    } cases[] = {
        {1, 240, 320, 1, true},     // the small handheld
        {2, 240, 320, 1, true},     // the VGA variant on it: its layout would not fit
        {2, 480, 640, 2, true},     // the VGA handheld
        {2, 640, 480, 2, true},     // turned
        {0, 360, 720, 1, true},     // a phone in logical pixels: the scale that fits
        {2, 360, 720, 1, true},     // --scale 2 does not fit 360 pixels
        {0, 1080, 2160, 2, true},   // a phone without a device pixel ratio: taller than wide
        {1, 1920, 1080, 1, false},  // a desktop keeps the scale asked for, in a window
        {2, 1920, 1080, 2, false}, {0, 1920, 1080, 1, false},
        {2, 1024, 600, 2, false},  // the layout turned fits (640x480)
        {2, 1024, 460, 1, true},   // not even turned; this low a screen is a phone's
        {1, 200, 200, 1, true},    // too small for any: the smallest layout
    };
    for (const auto& c : cases) {
        const ScreenFit fit = FitToScreen(c.requested, c.width, c.height);
        EXPECT_EQ(fit.scale, c.scale) << c.requested << " " << c.width << "x" << c.height;
        EXPECT_EQ(fit.fill, c.fill) << c.requested << " " << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace shell
