#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// gtest_discover_tests runs the binaries at build time, where CTest's environment does not
// apply, so the offscreen platform is forced here for widget tests as well.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
