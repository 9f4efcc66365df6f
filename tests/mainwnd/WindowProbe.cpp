// The program's window under its real start-up, converting, for the tests that stop or kill
// the process. Usage: window_probe <program folder> <runtime folder> <output folder> <files...>
// It adds the files, converts them all to AAC into the output folder and prints "converting"
// once every row converts; then it runs until it is closed or killed.
#include "mainwnd/CConverterApp.h"
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/UserDialogs.h"
#include "res/ControlIds.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

class AgreeingDialogs : public UserDialogs {
public:
    bool Ask(QWidget*, const QString&, bool) override { return true; }
    bool Confirm(QWidget*, const QString&, const QString&, const QString&) override { return true; }
    void Tell(QWidget*, const QString& text) override {
        std::fprintf(stderr, "told: %s\n", text.toLocal8Bit().constData());
    }
    QStringList ChooseFiles(QWidget*, const QStringList&, const QString&) override { return {}; }
    QUrl ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void OpenFolder(const QUrl&) override {}
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    if (argc < 5) {
        return 2;
    }
    QStringList files;
    for (int i = 4; i < argc; ++i) {
        files << QString::fromLocal8Bit(argv[i]);
    }
    CConverterApp app(QString::fromLocal8Bit(argv[2]));
    // The program folder of the test, which holds the engine, in place of this file's own.
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1])) || !app.CheckSingleInstance()) {
        return 3;
    }
    CConverterDlg dialog(&app.Instance());
    AgreeingDialogs dialogs;
    dialog.SetUserDialogs(&dialogs);
    const QString output = QString::fromLocal8Bit(argv[3]);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.ControlAs<QLineEdit>(Ids::kOutputFolder)->setText(output);
        QComboBox* profiles = dialog.ProfileList();
        const int aac = profiles->findText(QStringLiteral("AAC Files( *.aac)"));
        profiles->setCurrentIndex(aac);
        emit profiles->activated(aac);
        QObject::connect(&dialog.Probes(), &ProbeBatch::Finished, &dialog, [&] {
            dialog.OnConvertAll();
            auto* watch = new QTimer(&dialog);
            QObject::connect(watch, &QTimer::timeout, &dialog,
                             [&dialog, watch, count = files.size()] {
                                 if (dialog.Queue().RunningCount() == count) {
                                     watch->stop();
                                     std::printf("converting\n");
                                     std::fflush(stdout);
                                 }
                             });
            watch->start(10);
        });
        dialog.AddFilesToList(files, false);
    });
    return app.RunMainWindow(dialog);
}
