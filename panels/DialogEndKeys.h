#pragma once

class QKeyEvent;

// Return, Enter and Escape end a Qt dialog. The main window ends only through its close box,
// the system menu or Alt+F4, and its panels pass keys up to it, so both take these keys here.
// True when the key was one of them and is now accepted.
bool SwallowDialogEndKey(QKeyEvent* event);
