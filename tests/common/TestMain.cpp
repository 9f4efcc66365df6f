#include <QCoreApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// gtest_discover_tests runs the binaries at build time, where CTest's environment does not
// apply, so the platform is forced here rather than only in the test properties.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
