#include "mainwnd/OpenFileFilters.h"

#include "tasks/SupportedInputs.h"

#include <QRegularExpression>

namespace {
// The entries between "Supported Files" and "All Files" as every version has shown them:
// users pick them by their look, and the tests hold them.
constexpr char kTypeEntries[] =
    "\tWAV Files (*.wav)|*.wav|\tMP3 Files (*.mp3;*.mp2)|*.mp3;*.mp2|\tMPEG-4 Audio Files "
    "(*.m4a;*.mp4)|*.m4a;*.mp4|\tMPEG-4 Files (*.mp4)|*.mp4|\tWindows Media Files "
    "(*.wma;*.wmv)|*.wma;*.wmv|\tOgg Files (*.ogg)|*.ogg|\tAAC Files (*.aac)|*.aac|\tAC3 Files "
    "(*.ac3)|*.ac3|\tAMR Files (*.amr)|*.amr|\tAVI Files (*.avi)|*.avi|\tMPEG Files "
    "(*.mpg;*.mpeg;*.dat)|*.mpg;*.mpeg;*.dat|\tFlash Video (*.flv)|*.flv|";
// The families the engine reads beyond those, so that each can be picked on its own too.
constexpr char kMoreTypeEntries[] =
    "\tFLAC Files (*.flac)|*.flac|\tOpus and Speex Files (*.opus;*.oga;*.spx)|*.opus;*.oga;*.spx|"
    "\tAIFF and CAF Files (*.aif;*.aiff;*.aifc;*.caf)|*.aif;*.aiff;*.aifc;*.caf|\tMatroska and "
    "WebM Files (*.mka;*.mkv;*.webm)|*.mka;*.mkv;*.webm|\tMonkey's Audio, WavPack and TTA Files "
    "(*.ape;*.wv;*.tta)|*.ape;*.wv;*.tta|\tOther Audio Files (*.au;*.snd;*.mpc;*.dts;*.m4b)|*.au;"
    "*.snd;*.mpc;*.dts;*.m4b|\tOther Video Files (*.mov;*.3gp;*.3g2;*.m4v;*.asf;*.ts;*.vob)|*.mov;"
    "*.3gp;*.3g2;*.m4v;*.asf;*.ts;*.vob|";
constexpr char kAllFilesEntry[] = "\tAll Files (*.*)|*.*||";

// "Supported Files" offers every type the engine reads, from the one list of them.
QString FilterString() {
    QStringList patterns;
    for (const QString& extension : SupportedInputExtensions()) {
        patterns.push_back(QLatin1String("*.") + extension);
    }
    return QLatin1String("\tSupported Files |") + patterns.join(QLatin1Char(';')) +
           QLatin1Char('|') + QLatin1String(kTypeEntries) + QLatin1String(kMoreTypeEntries) +
           QLatin1String(kAllFilesEntry);
}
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
    return ParseFilterString(FilterString());
}
