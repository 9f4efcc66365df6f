/*
 * Tests how the task list control draws its rows, by rendering its viewport and reading pixels.
 * ListFixture shows a list with the main window's five columns over a QStandardItemModel whose
 * first cell may carry a source path, so no conversion is needed to fill it; the palette's Base is
 * set to an odd colour so any area the rows leave unpainted can be recognised. TranslatedListTest
 * adds a German language file in an isolated environment to check which texts get translated, and
 * the free helpers render expected cells and count icon pixels.
 */
#include "controls/ListCtrlEx.h"
#include "batch/RowStatus.h"
#include "batch/TaskListModel.h"
#include "settings/LanguageManager.h"
#include "tests/common/IsolatedUserEnv.h"
#include "tests/controls/ControlTestUtil.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Even rows are white and odd rows kOdd; kSeparator is the line at each column's right edge, and
// kOutside, set as the list's Base colour, marks pixels no row painted.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kOdd = RGB(241, 245, 250);
constexpr COLORREF kSeparator = RGB(217, 217, 217);
constexpr COLORREF kOutside = RGB(1, 2, 3);

// A shown window with the task list in the main window's five columns and an edit box to
// take the focus away. The list shows a model of texts with the task-list model's roles, so
// that any cell can be drawn without running a conversion.
class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDefaultStrings();
        window.resize(400, 260);
        list = new CListCtrlEx(&window);
        list->setGeometry(4, 4, 392, 200);
        other = new QLineEdit(&window);
        other->setGeometry(4, 210, 100, 24);
        QFont font = list->font();
        // Without antialiasing text pixels are opaque and unblended, so BoxOf and exact image
        // comparisons can find them.
        font.setStyleStrategy(QFont::NoAntialias);
        list->setFont(font);
        QPalette palette = list->palette();
        palette.setColor(QPalette::Base, ToQColor(kOutside));
        list->setPalette(palette);
        list->InitList();
        model.setHorizontalHeaderLabels({"Name", "Duration", "Type", "Target", "Status"});
        list->setModel(&model);
        // These widths add up to 360 pixels, narrower than the list, so an area beyond the last
        // column stays visible.
        const int widths[] = {110, 60, 50, 50, 90};
        for (int c = 0; c < 5; ++c) {
            list->setColumnWidth(c, widths[c]);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // path: the file whose icon the row shows; none when empty.
    void AddRow(const QString& name, const QString& status, const QString& path = QString()) {
        QList<QStandardItem*> cells;
        for (const QString& text : {name, QStringLiteral("00:03:20"), QStringLiteral("WAV"),
                                    QStringLiteral("MP3"), status}) {
            cells.append(new QStandardItem(text));
        }
        if (!path.isEmpty()) {
            // Only the first cell carries the path, under SourcePathRole; rows without it are the
            // ones the icon tests expect to show no icon.
            cells.front()->setData(path, TaskListModel::SourcePathRole);
        }
        model.appendRow(cells);
    }
    QModelIndex Index(int row) { return model.index(row, 0); }

    QImage Render() {
        // Pending events are handled first so the render reflects the latest model, layout and
        // focus changes.
        QCoreApplication::processEvents();
        return RenderWidget(*list->viewport());
    }

    QRect RowRect(int row) { return list->visualRect(list->model()->index(row, 0)); }

    // Left edge and width of a column in the viewport.
    int ColumnLeft(int c) { return list->header()->sectionViewportPosition(c); }
    // ColumnRight is one past the column's last pixel, so the separator line is at ColumnRight -
    // 1.
    int ColumnRight(int c) { return ColumnLeft(c) + list->header()->sectionSize(c); }

    bool Focus(QWidget* widget) {
        // hasFocus turns true only once the window is active, so the window is activated and the
        // change awaited.
        window.activateWindow();
        widget->setFocus();
        return WaitFor([&] { return widget->hasFocus(); });
    }

    QWidget window;
    QStandardItemModel model;
    CListCtrlEx* list = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(ListFixture, RowsAreOneAndAHalfLinesHigh) {
    AddRow(QStringLiteral("a.wav"), QStringLiteral("-"));
    const QFontMetrics metrics(list->font());
    // A row is three halves of a line, a line being the font height plus any positive leading:
    // height 16 and leading 0 give 3 * 16 / 2 = 24, with the division truncated.
    const int expected = 3 * (metrics.height() + std::max(0, metrics.leading())) / 2;
    EXPECT_EQ(list->RowHeight(), expected);
    EXPECT_EQ(RowRect(0).height(), expected);

    QFont bigger = list->font();
    bigger.setPointSize(bigger.pointSize() * 2);
    list->setFont(bigger);
    const QFontMetrics big(bigger);
    const int taller = 3 * (big.height() + std::max(0, big.leading())) / 2;
    ASSERT_GT(taller, expected);
    // The new row height appears only after the font change is processed, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return RowRect(0).height() == taller; }))
        << "row height " << RowRect(0).height() << " after a font change, expected " << taller;
}

TEST_F(ListFixture, AlternatingRowsSeparatorsAndTheAreaBeyondTheLastColumn) {
    for (int i = 0; i < 3; ++i) {
        AddRow(QStringLiteral("f%1.wav").arg(i), QStringLiteral("Waiting"));
    }
    // Selecting and clearing must not change the stripes.
    list->setCurrentIndex(Index(1));
    list->clearSelection();
    const QImage image = Render();
    const COLORREF expected[] = {kWhite, kOdd, kWhite};
    for (int row = 0; row < 3; ++row) {
        const QRect r = RowRect(row);
        // One pixel into the row; the separators are checked both there and on the row's last
        // line, so they must span the whole row height.
        const int y = r.top() + 1;
        EXPECT_EQ(Hex(ColorAt(image, ColumnLeft(1) + 1, y)), Hex(expected[row])) << "row " << row;
        EXPECT_EQ(Hex(ColorAt(image, 0, y)), Hex(expected[row])) << "row " << row << " left edge";
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(Hex(ColorAt(image, ColumnRight(c) - 1, y)), Hex(kSeparator))
                << "separator of column " << c << ", row " << row;
            EXPECT_EQ(Hex(ColorAt(image, ColumnRight(c) - 1, r.bottom())), Hex(kSeparator));
        }
        // Two pixels past the last column the list's Base shows, so rows are not stretched to the
        // viewport's width.
        EXPECT_EQ(Hex(ColorAt(image, ColumnRight(4) + 2, y)), Hex(kOutside))
            << "row painted past the last column";
    }
}

TEST_F(ListFixture, SingleColumnRowEndsAtThatColumn) {
    model.setColumnCount(1);
    list->header()->resizeSection(0, 120);
    model.appendRow(new QStandardItem(QStringLiteral("x.wav")));
    model.appendRow(new QStandardItem(QStringLiteral("y.wav")));
    const QImage image = Render();
    const int y = RowRect(1).top() + 1;
    // With one 120-pixel column the row colour reaches pixel 118, the separator takes 119, and
    // from 120 on the Base colour shows.
    EXPECT_EQ(Hex(ColorAt(image, 118, y)), Hex(kOdd));
    EXPECT_EQ(Hex(ColorAt(image, 119, y)), Hex(kSeparator));
    EXPECT_EQ(Hex(ColorAt(image, 120, y)), Hex(kOutside));
}

TEST_F(ListFixture, SelectionColourDependsOnTheFocus) {
    for (int i = 0; i < 3; ++i) {
        AddRow(QStringLiteral("f%1.wav").arg(i), QStringLiteral("Waiting"));
    }
    list->SelectRow(1);
    const QRect r = RowRect(1);
    // The cells right of the name column, where text colour can be checked apart from the icon.
    const QRect textArea(ColumnLeft(1), r.top(), ColumnRight(4) - ColumnLeft(1), r.height());

    ASSERT_TRUE(Focus(list));
    QImage image = Render();
    // With focus the selection is blue with white text; with focus elsewhere it turns beige with
    // black text and no white, and it must turn blue again when the list regains focus.
    EXPECT_EQ(Hex(ColorAt(image, ColumnLeft(1) + 1, r.top() + 1)), Hex(RGB(61, 128, 223)));
    EXPECT_FALSE(BoxOf(image, kWhite, textArea).isEmpty()) << "no white text on the selection";
    EXPECT_EQ(Hex(ColorAt(image, ColumnLeft(1) + 1, RowRect(2).top() + 1)), Hex(kWhite));

    ASSERT_TRUE(Focus(other));
    image = Render();
    EXPECT_EQ(Hex(ColorAt(image, ColumnLeft(1) + 1, r.top() + 1)), Hex(RGB(236, 233, 216)));
    EXPECT_FALSE(BoxOf(image, RGB(0, 0, 0), textArea).isEmpty()) << "no black text";
    EXPECT_TRUE(BoxOf(image, kWhite, textArea).isEmpty());

    ASSERT_TRUE(Focus(list));
    EXPECT_EQ(Hex(ColorAt(Render(), ColumnLeft(1) + 1, r.top() + 1)), Hex(RGB(61, 128, 223)))
        << "focus came back, selection colour did not";
}

// Renders one text the way the list draws a cell, to compare cells with.
QImage ExpectedCell(const CListCtrlEx& list, const QSize& size, const QString& text,
                    COLORREF background, bool centred, int offset) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(ToQColor(background));
    QPainter painter(&image);
    painter.setFont(list.font());
    painter.setPen(Qt::black);
    // One line, vertically centred, either centred or left-aligned; offset shifts the text right
    // within the cell, as the name column's 5-pixel text inset needs.
    const int flags =
        Qt::AlignVCenter | Qt::TextSingleLine | (centred ? Qt::AlignHCenter : Qt::AlignLeft);
    painter.drawText(QRect(offset, 0, size.width(), size.height()), flags, text);
    return image;
}

TEST_F(ListFixture, CellTextsAreDrawnAsStoredWithTheFirstColumnOffset) {
    AddRow(QStringLiteral("Rock & Roll.wav"), QStringLiteral("Converting - 45%"));
    const QImage image = Render();
    const QRect r = RowRect(0);
    // Status cell, compared without its separator column.
    const QSize status(ColumnRight(4) - ColumnLeft(4), r.height());
    // Dropping the last column leaves out the separator, so the comparison covers only background
    // and text.
    const QRect shown(0, 0, status.width() - 1, status.height());
    EXPECT_EQ(image.copy(shown.translated(ColumnLeft(4), r.top())),
              ExpectedCell(*list, status, QStringLiteral("Converting - 45%"), kWhite, true, 0)
                  .copy(shown));
    // Name cell: its label starts after the icon and the text 5 pixels into it; an ampersand
    // in a file name is shown as it is.
    const int labelLeft = ColumnLeft(0) + 18;
    const QSize name(ColumnRight(0) - labelLeft, r.height());
    const QRect nameShown(0, 0, name.width() - 1, name.height());
    EXPECT_EQ(image.copy(nameShown.translated(labelLeft, r.top())),
              ExpectedCell(*list, name, QStringLiteral("Rock & Roll.wav"), kWhite, false, 5)
                  .copy(nameShown));
}

// The list in a program folder whose language folder holds a German file, with that
// language applied; the user's home is an empty temporary one. All is put back afterwards.
class TranslatedListTest : public ListFixture {
protected:
    void SetUp() override {
        // The environment is entered before any file is written; the language file is then created
        // through a relative path.
        ASSERT_TRUE(m_env.Enter());
        QFile file(QStringLiteral("Language/de.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[INFO]\nLanguage=Deutsch\n[STRING]\nstrWaiting=Wartend\n"
                   "strConverting=Konvertiere\nstrCompleted=Fertig\nstrFailed=Fehler\n");
        file.close();
        // Language state is reset before ListFixture::SetUp loads the default strings and before
        // EnumLanguages looks for files, so the new file is found and no language from an earlier
        // test is left.
        ResetLanguageState();
        ListFixture::SetUp();
        EnumLanguages();
        SetLanguage(QStringLiteral("Deutsch"));
        // Reading back one translated string proves the file was found and applied before any row
        // is drawn.
        ASSERT_EQ(GetLangString(QStringLiteral("strConverting")), QStringLiteral("Konvertiere"));
    }
    void TearDown() override {
        // Resetting and reloading the English strings before leaving the environment leaves later
        // tests with the default texts.
        ResetLanguageState();
        LoadDefaultStrings();
        m_env.Leave();
    }

    // The pixels of one cell without its separator column.
    QImage Cell(const QImage& image, int row, int column) {
        const QRect r = RowRect(row);
        int left = ColumnLeft(column);
        if (column == 0) {
            left += 18;
        }
        return image.copy(QRect(left, r.top(), ColumnRight(column) - 1 - left, r.height()));
    }
    QImage Expected(int row, int column, const QString& text) {
        const QRect r = RowRect(row);
        const int left = ColumnLeft(column) + (column == 0 ? 18 : 0);
        const QSize size(ColumnRight(column) - left, r.height());
        // The background follows the row's parity; the name column is left-aligned with the
        // 5-pixel offset, the others centred, and the last column is cut off as in Cell.
        return ExpectedCell(*list, size, text, row % 2 ? kOdd : kWhite, column != 0,
                            column == 0 ? 5 : 0)
            .copy(0, 0, size.width() - 1, size.height());
    }

private:
    IsolatedUserEnv m_env;
};

// The status words as the task-list model words them in the language, drawn as given.
TEST_F(TranslatedListTest, StatusColumnShowsTheWordsInTheCurrentLanguage) {
    // Each status text comes from RowStatus in the language set during SetUp: Converting at 45
    // becomes "Konvertiere - 45%".
    AddRow(QStringLiteral("a.wav"), RowStatus{TaskStatus::Converting, 45}.Text());
    AddRow(QStringLiteral("b.wav"), RowStatus{TaskStatus::Waiting}.Text());
    AddRow(QStringLiteral("c.wav"), RowStatus{TaskStatus::Stopped}.Text());
    const QImage image = Render();
    EXPECT_EQ(Cell(image, 0, 4), Expected(0, 4, QStringLiteral("Konvertiere - 45%")));
    EXPECT_EQ(Cell(image, 1, 4), Expected(1, 4, QStringLiteral("Wartend")));
    // A word the language file leaves out keeps its English text.
    EXPECT_EQ(Cell(image, 2, 4), Expected(2, 4, QStringLiteral("Stopped")));
}

TEST_F(TranslatedListTest, FileNamesAndOtherColumnsAreShownAsTheyAre) {
    AddRow(QStringLiteral("Completed Failed mix.wav"), RowStatus{TaskStatus::Completed}.Text());
    // The list translates nothing itself: a file name made of status words and "Waiting" in the
    // Target column are drawn as stored, and only the status text built by RowStatus is German.
    model.item(0, 3)->setText(QStringLiteral("Waiting"));
    const QImage image = Render();
    EXPECT_EQ(Cell(image, 0, 0), Expected(0, 0, QStringLiteral("Completed Failed mix.wav")));
    EXPECT_EQ(Cell(image, 0, 3), Expected(0, 3, QStringLiteral("Waiting")));
    EXPECT_EQ(Cell(image, 0, 4), Expected(0, 4, QStringLiteral("Fertig")));
}

// Counts the pixels of a row's icon box that are not the row's background.
int IconPixels(const QImage& image, const QRect& r, int left, int row) {
    // A 16-pixel square two pixels into the name column, centred on the row: in a 24-pixel row its
    // top is (24 - 16) / 2 = 4 pixels down.
    const QRect box(left + 2, r.top() + (r.height() - 16) / 2, 16, 16);
    const COLORREF background = row % 2 ? kOdd : kWhite;
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            count += ColorAt(image, x, y) != background;
        }
    }
    return count;
}

TEST_F(ListFixture, IconsOnlyForRowsWithAnEntry) {
    AddRow(QStringLiteral("f0.wav"), QStringLiteral("-"), QStringLiteral("/tmp/f0.wav"));
    AddRow(QStringLiteral("f1.wav"), QStringLiteral("-"), QStringLiteral("/tmp/f1.wav"));
    AddRow(QStringLiteral("f2.wav"), QStringLiteral("-"));
    ASSERT_FALSE(list->RowIcon(Index(0)).isNull()) << "the file icon provider gave no icon";
    // Equal cache keys mean both rows share one icon for their file type rather than each getting
    // its own.
    EXPECT_EQ(list->RowIcon(Index(0)).cacheKey(), list->RowIcon(Index(1)).cacheKey())
        << "one type, one icon";
    const QImage image = Render();
    auto iconPixels = [&](int row) { return IconPixels(image, RowRect(row), ColumnLeft(0), row); };
    EXPECT_GT(iconPixels(0), 0);
    EXPECT_GT(iconPixels(1), 0);
    EXPECT_EQ(iconPixels(2), 0) << "a row that names no file shows an icon";
    // The row without an icon still draws its black text, so its empty icon box does not come from
    // a blank row.
    EXPECT_FALSE(BoxOf(image, RGB(0, 0, 0), RowRect(2)).isEmpty()) << "row 2 lost its texts";
}

// The icon belongs to its row's file, not to a position: removing a row shifts no icon onto
// another row.
TEST_F(ListFixture, DeletingARowTakesItsIconEntryWithIt) {
    AddRow(QStringLiteral("f0"), QStringLiteral("-"), QStringLiteral("/tmp/f0.wav"));
    AddRow(QStringLiteral("f1"), QStringLiteral("-"));
    AddRow(QStringLiteral("f2"), QStringLiteral("-"), QStringLiteral("/tmp/f2.wav"));
    // After f0 goes, f1 is row 0 and f2 row 1; icons kept by position would give f1 an icon and
    // leave f2 without one.
    ASSERT_TRUE(model.removeRow(0));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("f2"));
    const QImage image = Render();
    EXPECT_EQ(IconPixels(image, RowRect(0), ColumnLeft(0), 0), 0) << "f1 took f0's icon";
    EXPECT_GT(IconPixels(image, RowRect(1), ColumnLeft(0), 1), 0) << "f2 lost its icon";
    // Removing rows past the end fails and changes nothing; removing every row empties what the
    // list shows.
    EXPECT_FALSE(model.removeRows(5, 1));
    ASSERT_TRUE(model.removeRows(0, model.rowCount()));
    EXPECT_EQ(list->model()->rowCount(), 0);
}

TEST_F(ListFixture, TwoLineBorder) {
    const QImage image = RenderWidget(*list);
    // The outermost pixel on each side of the 392 by 200 list belongs to the outer line, and the
    // pixel just inside it to the white inner line.
    for (const QPoint& p : {QPoint(100, 0), QPoint(0, 100), QPoint(391, 100), QPoint(100, 199)}) {
        EXPECT_EQ(Hex(ColorAt(image, p.x(), p.y())), Hex(RGB(127, 157, 185)))
            << "outer line at " << p.x() << "," << p.y();
    }
    for (const QPoint& p : {QPoint(100, 1), QPoint(1, 100), QPoint(390, 100), QPoint(100, 198)}) {
        EXPECT_EQ(Hex(ColorAt(image, p.x(), p.y())), Hex(kWhite))
            << "inner line at " << p.x() << "," << p.y();
    }
}

} // namespace
