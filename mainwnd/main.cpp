#include "CConverterApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrune-mp3-converter"));
    CConverterApp app;
    return app.InitInstance();
}
