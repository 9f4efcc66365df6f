#pragma once

#include <QMap>
#include <QString>

// Texts the shipped English file says in better English than the built-in wording, which
// stays as the fallback for a file that lacks them.
inline const QMap<QString, QString>& MendedEnglish() {
    static const QMap<QString, QString> texts = {
        {"strMsgReconvert", "Some of the selected files have already been converted with these "
                            "settings. Convert them again?"},
    };
    return texts;
}
