#include "OpenFileFilters.h"

#include <QRegularExpression>

namespace {
constexpr char kFilterString[] =
    "\tSupported Files "
    "|*.wav;*.mp3;*.mp2;*.ogg;*.aac;*.m4a;*.mp4;*.wma;*.ac3;*.amr;*.avi;*.mpg;*.mpeg;*.dat;*.flv;"
    "*.wmv|\tWAV Files (*.wav)|*.wav|\tMP3 Files (*.mp3;*.mp2)|*.mp3;*.mp2|\tMPEG-4 Audio Files "
    "(*.m4a;*.mp4)|*.m4a;*.mp4|\tMPEG-4 Files (*.mp4)|*.mp4|\tWindows Media Files "
    "(*.wma;*.wmv)|*.wma;*.wmv|\tOgg Fiels (*.ogg)|*.ogg|\tAAC Files (*.aac)|*.aac|\tAC3 Files "
    "(*.ac3)|*.ac3|\tAMR Files (*.amr)|*.amr|\tAVI Files (*.avi)|*.avi|\tMPEG Files "
    "(*.mpg;*.mpeg;*.dat)|*.mpg;*.mpeg;*.dat|\tFlash Video (*.flv)|*.flv|\tAll Files "
    "(*.*)|*.*||";
} // namespace

QStringList ParseFilterString(const QString& filterString) {
    // Qt reads the patterns from the description's last parentheses, separated by blanks; the
    // descriptions here already show theirs, so those are replaced by the real list.
    static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filterString.split(QLatin1Char('|'));
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        if (description.startsWith(QLatin1Char('\t'))) {
            description.remove(0, 1);
        }
        if (description.isEmpty()) {
            break;
        }
        description.remove(shownPatterns);
        description = description.trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            // "*.*" would ask for a dot, which names on this system need not have.
            if (pattern == QLatin1String("*.*")) {
                pattern = QStringLiteral("*");
            }
        }
        entries.push_back(description + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) +
                          QLatin1Char(')'));
    }
    return entries;
}

QStringList OpenFileFilters() {
    return ParseFilterString(QString::fromLatin1(kFilterString));
}
