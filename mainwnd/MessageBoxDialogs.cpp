/*
 * Implements UserDialogs with modal QMessageBox and QFileDialog calls, each box captioned with the
 * product title. The file chooser joins the filter entries with ";;", and folders are opened
 * through the desktop's URL handler.
 */
#include "mainwnd/MessageBoxDialogs.h"

#include "settings/SettingsFile.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
QString Caption() {
    return QString::fromUtf8(kProductTitle);
}
} // namespace

bool MessageBoxDialogs::Ask(QWidget* parent, const QString& text, bool questionIcon) {
    QMessageBox box(questionIcon ? QMessageBox::Question : QMessageBox::NoIcon, Caption(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Closing the box in any way other than Yes counts as no.
    return box.exec() == QMessageBox::Yes;
}

bool MessageBoxDialogs::Confirm(QWidget* parent, const QString& text, const QString& accept,
                                const QString& cancel) {
    QMessageBox box(QMessageBox::Question, Caption(), text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    // What loses nothing is what Enter and Escape choose.
    box.setDefaultButton(box.addButton(cancel, QMessageBox::RejectRole));
    box.exec();
    // Only a click on the accept button returns true; Escape, Enter on the default or closing the
    // box reports no.
    return box.clickedButton() == yes;
}

void MessageBoxDialogs::Tell(QWidget* parent, const QString& text) {
    // The texts keep the line ends of the language files; a label wants bare ones.
    QString shown = text;
    // Only CRLF pairs become LF, so "a\r\nb" shows as "a\nb"; a lone CR stays as it is.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(QMessageBox::NoIcon, Caption(), shown, QMessageBox::Ok, parent);
    box.exec();
}

QStringList MessageBoxDialogs::ChooseFiles(QWidget* parent, const QStringList& filters,
                                           const QString& folder) {
    // An empty caption leaves the title to the dialog; a cancel returns an empty list.
    return QFileDialog::getOpenFileNames(parent, QString(), folder,
                                         filters.join(QLatin1String(";;")));
}

QUrl MessageBoxDialogs::ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
    // The start folder goes in as a local file URL; a cancel returns an empty URL.
    return QFileDialog::getExistingDirectoryUrl(parent, title, QUrl::fromLocalFile(start));
}

void MessageBoxDialogs::OpenFolder(const QUrl& folder) {
    QDesktopServices::openUrl(folder);
}
