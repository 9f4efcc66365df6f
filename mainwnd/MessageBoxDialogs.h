#pragma once

#include "mainwnd/UserDialogs.h"

// The window's questions as message boxes captioned with the product title, and the
// desktop's file and folder choosers.
class MessageBoxDialogs : public UserDialogs {
public:
    bool Ask(QWidget* parent, const QString& text, bool questionIcon) override;
    bool Confirm(QWidget* parent, const QString& text, const QString& accept,
                 const QString& cancel) override;
    void Tell(QWidget* parent, const QString& text) override;
    QStringList ChooseFiles(QWidget* parent, const QStringList& filters,
                            const QString& folder) override;
    QUrl ChooseFolder(QWidget* parent, const QString& title, const QString& start) override;
    void OpenFolder(const QUrl& folder) override;
};
