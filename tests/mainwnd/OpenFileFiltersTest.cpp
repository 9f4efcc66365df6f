/*
 * Checks the filter list of the open-file dialog. The first entry, "Supported Files", must list
 * every extension of SupportedInputExtensions, in order. The legacy entries must follow unchanged,
 * every type must be covered, and "All Files (*)" must come last. A real, non-native QFileDialog
 * over a temporary folder then shows that the first filter lists media files whatever the case of
 * their extension, and leaves a text file out.
 */
#include "mainwnd/OpenFileFilters.h"
#include "tasks/SupportedInputs.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The patterns of an entry "Description (*.a *.b)".
QStringList Patterns(const QString& entry) {
    // Takes the text between the last '(' and the final character, which is assumed to be ')'. For
    // example, "MP3 Files (*.mp3 *.mp2)" gives "*.mp3 *.mp2", which splits into two patterns.
    const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
    return entry.mid(open + 1, entry.size() - open - 2).split(QLatin1Char(' '));
}

TEST(OpenFileFiltersTest, SupportedFilesOffersEveryTypeOfTheSharedList) {
    const QStringList filters = OpenFileFilters();
    ASSERT_FALSE(filters.isEmpty());
    ASSERT_TRUE(filters.front().startsWith("Supported Files ("));
    QStringList expected;
    for (const QString& extension : SupportedInputExtensions()) {
        expected.push_back("*." + extension);
    }
    // The patterns must match the shared list exactly, order included, not just as a set.
    EXPECT_EQ(Patterns(filters.front()), expected);
    // These are the types that must be in the shared list itself, each checked by name so that a
    // failure names the missing one.
    for (const char* family : {"flac", "opus", "aiff", "aif", "caf", "webm", "mka", "mkv", "ape",
                               "wv", "mp2", "au", "amr", "3gp", "mov", "avi", "m4b"}) {
        EXPECT_TRUE(expected.contains(QStringLiteral("*.") + family)) << family;
    }
}

TEST(OpenFileFiltersTest, TheOriginalEntriesKeepTheirTextsAndEachTypeHasAnEntryOfItsOwn) {
    const QStringList filters = OpenFileFilters();
    const QStringList original = {"WAV Files (*.wav)",
                                  "MP3 Files (*.mp3 *.mp2)",
                                  "MPEG-4 Audio Files (*.m4a *.mp4)",
                                  "MPEG-4 Files (*.mp4)",
                                  "Windows Media Files (*.wma *.wmv)",
                                  "Ogg Files (*.ogg)",
                                  "AAC Files (*.aac)",
                                  "AC3 Files (*.ac3)",
                                  "AMR Files (*.amr)",
                                  "AVI Files (*.avi)",
                                  "MPEG Files (*.mpg *.mpeg *.dat)",
                                  "Flash Video (*.flv)"};
    // Besides the legacy entries, there must be room for the first and last entries and at least
    // one more.
    ASSERT_GT(filters.size(), original.size() + 2);
    EXPECT_EQ(filters.mid(1, original.size()), original);
    EXPECT_EQ(filters.back(), "All Files (*)");
    QSet<QString> covered;
    // The first and last entries are skipped, so every type has to be covered by an entry of its
    // own and not just by "Supported Files" or "*".
    for (const QString& entry : filters.mid(1, filters.size() - 2)) {
        for (const QString& pattern : Patterns(entry)) {
            covered.insert(pattern);
        }
    }
    for (const QString& extension : SupportedInputExtensions()) {
        EXPECT_TRUE(covered.contains("*." + extension)) << extension.toStdString();
    }
}

// The dialog the window shows, with its filter: FLAC and Opus files are there to be picked,
// whatever the case of their extension, and a text file is not.
TEST(OpenFileFiltersTest, TheDialogShowsFlacAndOpusFilesUnderSupportedFiles) {
    QTemporaryDir folder;
    const QStringList media = {"a.flac", "b.opus", "C.FLAC", "d.aiff", "e.webm"};
    for (const QString& name : media + QStringList{"notes.txt"}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, QString(), folder.path());
    // The widget-based dialog is required because the native one has no child named "listView" to
    // read the rows from.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(OpenFileFilters());
    dialog.selectNameFilter(OpenFileFilters().front());
    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    QStringList shown;
    QElapsedTimer timer;
    timer.start();
    // The file system model fills in asynchronously. The test polls every 20 ms for up to 10 s
    // until at least the five media rows are present.
    while (timer.elapsed() < 10000) {
        QTest::qWait(20);
        shown.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            shown.push_back(view->model()->index(row, 0, root).data().toString());
        }
        shown.sort();
        // The loop stops as soon as there are enough rows, but the comparison below is exact, so a
        // notes.txt row would still make the test fail.
        if (shown.size() >= media.size()) {
            break;
        }
    }
    QStringList expected = media;
    expected.sort();
    EXPECT_EQ(shown, expected);
}

} // namespace
