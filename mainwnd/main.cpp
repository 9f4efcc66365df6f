#include "mainwnd/CConverterApp.h"
#include "mainwnd/ProgramCommand.h"

#include <QApplication>

namespace {

QList<QByteArray> Arguments(int argc, char** argv) {
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(QByteArray(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    // The help and the version need no display; anything else is read again once QApplication
    // has taken out the options that are its own.
    const ProgramCommand early = ParseProgramCommand(Arguments(argc, argv));
    if (early.action == ProgramCommand::Action::Help ||
        early.action == ProgramCommand::Action::Version) {
        return *CConverterApp::AnswerOnTheCommandLine(early);
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune-mp3-converter"));
    // Names the window after its desktop entry, so that docks show the entry's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrune.Mp3Converter"));
    CConverterApp app;
    return app.InitInstance(Arguments(argc, argv));
}
