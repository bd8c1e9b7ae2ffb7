#include "reader/shell/screen_fit.h"

#include <algorithm>

namespace shell {

namespace {

constexpr int kLayoutWidth = 240;  // the layout of scale 1, portrait
constexpr int kLayoutHeight = 320;
constexpr int kLargestScale = 2;

bool Fits(int scale, int width, int height) {
    const int shortSide = std::min(width, height);
    const int longSide = std::max(width, height);
    return kLayoutWidth * scale <= shortSide && kLayoutHeight * scale <= longSide;
}

}  // namespace

ScreenFit FitToScreen(int requested, int width, int height) {
    ScreenFit fit;
    fit.fill = width <= kPhoneScreenLimit || height <= kPhoneScreenLimit || height > width;
    int scale = requested > 0 ? std::min(requested, kLargestScale) : (fit.fill ? kLargestScale : 1);
    while (scale > 1 && !Fits(scale, width, height))
        --scale;
    fit.scale = scale;
    return fit;
}

}  // namespace shell
