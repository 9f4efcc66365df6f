#pragma once

#include <QString>

// The task list stores status texts in English ("Waiting", "Converting - 37%" ...) and shows
// them in the current language: every occurrence of each status word is replaced by the
// language's text for it, in the order Waiting, Stopped, Converting, Completed, Failed.
QString TranslateStatusWords(const QString& text);
