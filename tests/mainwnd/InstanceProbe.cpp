// A copy of the program reduced to its single-instance check, for the tests that need two
// real processes. Usage: instance_probe <runtime folder> [file...]. The first copy prints
// "first", shows a minimised window, marks it, prints "raised" when a later copy brings it
// forward and "files " with the handed files joined by "|". A later copy hands its files over
// and exits with 3 when the first took them, 4 when it did not.
#include "mainwnd/SingleInstance.h"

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
    QStringList files;
    for (int i = 2; i < argc; ++i) {
        files << QString::fromLocal8Bit(argv[i]);
    }
    SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    switch (instance.StartOrHandOver(files)) {
    case SingleInstance::Role::HandedOver:
        return 3;
    case SingleInstance::Role::NotHandedOver:
        return 4;
    case SingleInstance::Role::First:
        break;
    }
    QWidget window;
    window.showMinimized();
    instance.MarkInstanceWindow(&window);
    QObject::connect(&instance, &SingleInstance::RaiseRequested, [&window] {
        std::printf("raised %s\n", window.isMinimized() ? "minimised" : "normal");
        std::fflush(stdout);
    });
    QObject::connect(&instance, &SingleInstance::FilesReceived, [](const QStringList& received) {
        std::printf("files %s\n", qUtf8Printable(received.join(QLatin1Char('|'))));
        std::fflush(stdout);
    });
    std::printf("first\n");
    std::fflush(stdout);
    return app.exec();
}
