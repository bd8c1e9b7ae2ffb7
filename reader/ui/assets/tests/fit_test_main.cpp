// The fit tests run GoogleTest inside a QApplication on an X server of exactly the screen size
// they judge (PELORIN_FIT_SCREEN, see fit_check.h), never on a larger or an offscreen one.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "reader/ui/assets/tests/fit_check.h"

namespace {
constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE for these tests
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const ui::testing::FitScreen screen = ui::testing::FitScreenOfEnvironment();
    ui::testing::RealScreen server;
    std::string why;
    if (!server.Start(screen, &why)) {
        std::fprintf(stderr, "fit tests on %dx%d: %s\n", screen.width, screen.height, why.c_str());
        return why.find("not installed") != std::string::npos ? kSkipped : 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
