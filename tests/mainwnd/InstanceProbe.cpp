// A copy of the program reduced to its single-instance check, for the tests that need two
// real processes. Usage: instance_probe <runtime folder>. The first copy prints "first",
// shows a minimised window, marks it and prints "raised" when a later copy brings it forward;
// a later copy exits with 3 at once.
#include "SingleInstance.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.CheckSingleInstance()) {
        return 3;
    }
    QWidget window;
    window.showMinimized();
    instance.MarkInstanceWindow(&window);
    QObject::connect(&instance, &SingleInstance::RaiseRequested, [&window] {
        std::printf("raised %s\n", window.isMinimized() ? "minimised" : "normal");
        std::fflush(stdout);
    });
    std::printf("first\n");
    std::fflush(stdout);
    return app.exec();
}
