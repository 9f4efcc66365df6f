/*
 * Checks, for each shipped language, that switching the main window's language through its
 * Language menu leaves no drawn text clipped. SetUp enters an isolated user environment and copies
 * the shipped language files into it. The test then fills the task list with a copied model
 * holding one row per status and sizes the columns as the window does. It grabs the window, the
 * panel shown next and the About box while a ClippedTextWatch collects clipped texts, and checks
 * the heading widths last. TearDown leaves the environment and reloads the default strings, so
 * later tests start from the default language.
 */
#include "controls/ListCtrlEx.h"
#include "controls/TextFormat.h"
#include "mainwnd/CConverterDlg.h"
#include "mainwnd/CMyAboutDlg.h"
#include "panels/CAdvanceOptionDialog.h"
#include "panels/CGeneralOptionDialog.h"
#include "panels/CPanelCtrl.h"
#include "settings/LanguageManager.h"
#include "settings/MenuLocalizer.h"
#include "settings/SettingsFile.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/common/TableCase.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// One language: name labels the case in gtest output through PrintTo, and displayName must equal
// an entry of LanguageNames().
struct FitCase {
    const char* name;
    const char* displayName;
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

// The window, both panels and the About box drawn in each shipped language, with a row in each
// status; every text drawn must fit the room its control gives it.
class TranslationFitTest : public ::testing::TestWithParam<FitCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_env.Enter());
        // The copy target "Language/" is relative, so it resolves against the current working
        // directory; QFile::copy fails when the target already exists, which fails the assertion.
        const QDir shipped(QStringLiteral(KESTRUNE_SOURCE_DIR "/res/Language"));
        for (const QString& file : shipped.entryList({"*.ini"}, QDir::Files)) {
            ASSERT_TRUE(QFile::copy(shipped.filePath(file), "Language/" + file));
        }
        // Runs after the copies, so no language state from an earlier test carries over into this
        // one.
        ResetLanguageState();
    }
    void TearDown() override {
        m_env.Leave();
        ResetLanguageState();
        // Reset first, then default strings, so the next test does not inherit this case's
        // translation.
        LoadDefaultStrings();
    }

    // Formats one line per clip: its text, the rectangle it needs and the rectangle it has. An
    // empty list gives an empty string.
    static std::string Describe(const std::vector<ClippedTextWatch::Clip>& clips) {
        std::ostringstream out;
        for (const ClippedTextWatch::Clip& clip : clips) {
            out << "\n  \"" << clip.text.toStdString() << "\" needs " << clip.needed.width() << "x"
                << clip.needed.height() << " at (" << clip.needed.x() << "," << clip.needed.y()
                << "), has " << clip.room.width() << "x" << clip.room.height() << " at ("
                << clip.room.x() << "," << clip.room.y() << ")";
        }
        return out.str();
    }

    IsolatedUserEnv m_env;
};

TEST_P(TranslationFitTest, NoTextIsCut) {
    CConverterDlg dialog;
    dialog.OnInitDialog();
    const QString language = QString::fromUtf8(GetParam().displayName);
    // On failure, lists every name that was found, to show which language file did not load.
    ASSERT_TRUE(LanguageNames().contains(language)) << LanguageNames().join(", ").toStdString();
    // As the Language menu switches it: the window and both panels take the new texts.
    dialog.OnMenuCommand(ID_LANGUAGE_FIRST + static_cast<int>(LanguageNames().indexOf(language)));
    ASSERT_EQ(GetLanguageSetting(), language);
    CListCtrlEx* list = dialog.TaskList();
    // A row in each status, worded as the task list's model words it. Reaching these states
    // for real would take engines, so the list shows a copy of the model's columns.
    const TaskListModel& rows = dialog.Rows();
    // Copies both the heading text and its alignment, so the headings are drawn as the real model
    // draws them.
    QStandardItemModel shown(0, TaskListModel::ColumnCount);
    for (int column = 0; column < TaskListModel::ColumnCount; ++column) {
        for (int role : {int(Qt::DisplayRole), int(Qt::TextAlignmentRole)}) {
            shown.setHeaderData(column, Qt::Horizontal,
                                rows.headerData(column, Qt::Horizontal, role), role);
        }
    }
    const RowStatus statuses[] = {RowStatus(TaskStatus::Waiting),
                                  RowStatus(TaskStatus::Converting, 100),
                                  RowStatus(TaskStatus::Completed), RowStatus(TaskStatus::Failed),
                                  RowStatus(TaskStatus::Stopped)};
    for (const RowStatus& status : statuses) {
        // Only the status column differs between rows, so each status wording is measured against
        // the same column.
        shown.appendRow({new QStandardItem(QStringLiteral("a.mp3")),
                         new QStandardItem(QStringLiteral("00:03:25")),
                         new QStandardItem(QStringLiteral("MP3")),
                         new QStandardItem(QStringLiteral("WAV")),
                         new QStandardItem(status.Text())});
    }
    list->setModel(&shown);
    // Set after setModel, because the header has sections only once a model gives it columns.
    for (int column = 0; column < TaskListModel::ColumnCount; ++column) {
        list->setColumnWidth(column, CConverterDlg::ColumnWidths()[static_cast<size_t>(column)]);
    }
    dialog.show();

    // Collects the clips from the grabs that follow; Clear between grabs keeps each failure
    // message to one window.
    ClippedTextWatch watch;
    // Renders the window offscreen, so that painting runs and clipped texts are recorded.
    dialog.grab();
    EXPECT_TRUE(watch.Clips().empty()) << "main window, General panel:" << Describe(watch.Clips());
    watch.Clear();
    dialog.PanelContainer()->ShowNextPanel(dialog.GeneralPanel());
    dialog.grab();
    EXPECT_TRUE(watch.Clips().empty()) << "Advanced panel:" << Describe(watch.Clips());
    watch.Clear();
    CMyAboutDlg about(&dialog);
    about.show();
    about.grab();
    EXPECT_TRUE(watch.Clips().empty()) << "About box:" << Describe(watch.Clips());

    const QHeaderView* header = list->header();
    // sectionSizeHint is the width the heading text needs; a hint above the set width means a cut
    // heading.
    for (int column = 0; column < header->count(); ++column) {
        EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column))
            << "column heading \""
            << rows.headerData(column, Qt::Horizontal).toString().toStdString() << "\" is cut";
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, TranslationFitTest,
                         ::testing::Values(FitCase{"English", "English"},
                                           FitCase{"German", "Deutsch"},
                                           FitCase{"French", "Fran\u00e7ais"},
                                           FitCase{"Spanish", "Espa\u00f1ol"}),
                         CaseName());

} // namespace
