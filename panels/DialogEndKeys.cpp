/*
 * Accepts Return, Enter and Escape so they stop here; other keys go back to the caller untouched.
 */
#include "panels/DialogEndKeys.h"

#include <QKeyEvent>

bool SwallowDialogEndKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return true;
    default:
        return false;
    }
}
