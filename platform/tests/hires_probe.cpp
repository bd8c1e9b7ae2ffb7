// A tiny program with a screen variant of its own: prints the scale factor it runs with.
#include <cstdio>

#include "platform/hires.h"

PELORIN_HI_RES_AWARE(0);

int main() {
    std::printf("%d\n", platform::ScreenScaleFactor());
    return 0;
}
