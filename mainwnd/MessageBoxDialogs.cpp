#include "mainwnd/MessageBoxDialogs.h"

#include "settings/SettingsFile.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {
QString Caption() {
    return QString::fromUtf8(kProductTitle);
}
} // namespace

bool MessageBoxDialogs::Ask(QWidget* parent, const QString& text, bool questionIcon) {
    QMessageBox box(questionIcon ? QMessageBox::Question : QMessageBox::NoIcon, Caption(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxDialogs::Tell(QWidget* parent, const QString& text) {
    // The texts keep the line ends of the language files; a label wants bare ones.
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(QMessageBox::NoIcon, Caption(), shown, QMessageBox::Ok, parent);
    box.exec();
}

QStringList MessageBoxDialogs::ChooseFiles(QWidget* parent, const QStringList& filters,
                                           const QString& folder) {
    return QFileDialog::getOpenFileNames(parent, QString(), folder,
                                         filters.join(QLatin1String(";;")));
}

QUrl MessageBoxDialogs::ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectoryUrl(parent, title, QUrl::fromLocalFile(start));
}

void MessageBoxDialogs::OpenFolder(const QUrl& folder) {
    QDesktopServices::openUrl(folder);
}
