#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// The modal questions and choices of the main window, behind one seam so that they can be
// answered without a person.
class UserDialogs {
public:
    virtual ~UserDialogs() = default;
    // A Yes/No question; true for Yes.
    virtual bool Ask(QWidget* parent, const QString& text, bool questionIcon) = 0;
    // A question whose two buttons say what they do (such as "Stop and quit" and "Cancel");
    // true for the first. Closing the box is the second.
    virtual bool Confirm(QWidget* parent, const QString& text, const QString& accept,
                         const QString& cancel) = 0;
    // An error with an OK button only and no icon.
    virtual void Tell(QWidget* parent, const QString& text) = 0;
    // The files chosen to add, in the dialog's order, starting in folder; empty when cancelled.
    virtual QStringList ChooseFiles(QWidget* parent, const QStringList& filters,
                                    const QString& folder) = 0;
    // The folder chosen; an empty URL when cancelled.
    virtual QUrl ChooseFolder(QWidget* parent, const QString& title, const QString& start) = 0;
    // Shows a folder in the desktop's file manager.
    virtual void OpenFolder(const QUrl& folder) = 0;
};
