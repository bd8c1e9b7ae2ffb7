// GoogleTest main for tests that need a QApplication (pixmaps, fonts, widgets). Without a display
// the tests run on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

// Under LeakSanitizer: what the toolkit keeps for the whole run on purpose (as in
// reader/ui/tests/lsan-suppressions.txt, which the other window tests name in LSAN_OPTIONS).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:QScroller::grabGesture\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
