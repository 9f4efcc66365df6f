/*
 * Tests the INI reader and writer in two layers. IniDocument parses bytes into sections and keys,
 * answers Value lookups and applies SetValue edits that ToBytes writes back; the profile functions
 * read and write a file on disk through it. The tables fix the lookup rules and show that a write
 * changes only the edited or inserted line. The file tests check that a write goes through a
 * temporary file and a rename, leaves no temporary behind, and keeps the target's link, owner,
 * group and mode.
 */
#include "settings/IniDocument.h"
#include "settings/IniFile.h"
#include "tests/common/TableCase.h"
#include "tests/settings/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A null expected value means the lookup must fall back to the default passed to Value.
struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected; // nullptr: the default comes back
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheValue) {
    const ReadCase& c = GetParam();
    const IniDocument doc = IniDocument::FromBytes(c.file);
    const QString value = doc.Value(c.section, c.key, QStringLiteral("<default>"));
    EXPECT_EQ(value, c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<default>"));
}

// Notable rows: a later section whose name matches an earlier one ignoring case is never searched.
// A value loses its outer whitespace and then at most one pair of matching quotes, so spaces
// inside the quotes survive. A line starting with a semicolon is skipped. A key before any header
// belongs to no section. Invalid UTF-8 on one line does not stop later lines from being read.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"Plain", "[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"SectionAndKeyIgnoreCase", "[Setting_Info]\nLanguage=x\n", "SETTING_INFO",
                 "LANGUAGE", "x"},
        ReadCase{"FirstKeyWins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
        ReadCase{"FirstSectionWins", "[A]\nx=1\n[a]\nk=2\n", "A", "k", nullptr},
        ReadCase{"KeyInLaterSection", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "2"},
        ReadCase{"ValueTrimmed", "[A]\n  k  =   v w  \t\n", "A", "k", "v w"},
        ReadCase{"DoubleQuotesRemoved", "[A]\nk=\"  v \"\n", "A", "k", "  v "},
        ReadCase{"SingleQuotesRemoved", "[A]\nk='v'\n", "A", "k", "v"},
        ReadCase{"OnlyOnePairRemoved", "[A]\nk=\"\"v\"\"\n", "A", "k", "\"v\""},
        ReadCase{"MismatchedQuotesKept", "[A]\nk=\"v'\n", "A", "k", "\"v'"},
        ReadCase{"LoneQuoteKept", "[A]\nk=\"\n", "A", "k", "\""},
        ReadCase{"EmptyValue", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"CommentIsNoKey", "[A]\n;k=1\n k=2\n", "A", "k", "2"},
        ReadCase{"CommentedSectionIsNoSection", ";[A]\nk=1\n", "A", "k", nullptr},
        ReadCase{"KeyBeforeAnySection", "k=1\n[A]\n", "A", "k", nullptr},
        ReadCase{"SectionNameTrimmed", "[ A ]\nk=1\n", "A", "k", "1"},
        ReadCase{"UnclosedBracketIsNoSection", "[A]\n[B\nk=1\n", "A", "k", "1"},
        ReadCase{"CrLf", "[A]\r\nk=v\r\nj=w\r\n", "A", "j", "w"},
        ReadCase{"NoFinalNewline", "[A]\nk=v", "A", "k", "v"},
        ReadCase{"Utf8WithBom", "\xEF\xBB\xBF[A]\nk=\xC3\xA9t\xC3\xA9\n", "A", "k",
                 "\xC3\xA9t\xC3\xA9"},
        ReadCase{"Utf8NoBom", "[\xC3\x84]\nk=\xE2\x82\xAC\n", "\xC3\xA4", "k", "\xE2\x82\xAC"},
        ReadCase{"InvalidUtf8ElsewhereHarmless", "[A]\n\xFF\xFE\xFD=\xC0\nk=v\n", "A", "k", "v"},
        ReadCase{"MissingSection", "[A]\nk=v\n", "B", "k", nullptr},
        ReadCase{"MissingKey", "[A]\nk=v\n", "A", "j", nullptr},
        ReadCase{"EmptyFile", "", "A", "k", nullptr}),
    CaseName());

// The explicit length of 10 keeps the embedded NUL and what follows it; the constructor taking
// only a pointer would stop at the NUL.
TEST(IniRead, ValueWithNulKeepsIt) {
    const IniDocument doc = IniDocument::FromBytes(QByteArray("[A]\nk=a\0b\n", 10));
    EXPECT_EQ(doc.Value("A", "k"), QString("a") + QChar(0) + QString("b"));
}

// Each byte order is written with its byte order mark. The text has CRLF ends, spaces around the
// equals sign and a character outside the basic plane, which takes two UTF-16 units.
TEST(IniRead, Utf16WithBomInBothByteOrders) {
    const QString text = QStringLiteral("[A]\r\nk = \u00e9\u20ac\U0001F600\r\n");
    for (auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        const QByteArray bytes = encoder(text);
        EXPECT_EQ(IniDocument::FromBytes(bytes).Value("A", "k"),
                  QStringLiteral("\u00e9\u20ac\U0001F600"));
    }
}

// The 100000-byte value is cut to kMaxValueLength characters while the next line is still read. In
// the second half, 32766 characters plus an emoji of two UTF-16 units make 32768, one over the
// cap, so the whole pair is dropped and 32766 remain.
TEST(IniRead, ValueCappedAt32767Characters) {
    const QByteArray longValue(100000, 'x');
    const IniDocument doc = IniDocument::FromBytes("[A]\nk=" + longValue + "\nj=after\n");
    EXPECT_EQ(doc.Value("A", "k").size(), IniDocument::kMaxValueLength);
    EXPECT_EQ(doc.Value("A", "j"), "after");

    // A character outside the basic plane is never cut in half.
    QByteArray emoji = "[A]\nk=" + QByteArray(32766, 'y') + "\xF0\x9F\x98\x80";
    const QString capped = IniDocument::FromBytes(emoji).Value("A", "k");
    EXPECT_EQ(capped.size(), 32766);
    EXPECT_FALSE(capped.back().isSurrogate());
}

// Because 7919 is odd, multiplying by it modulo 256 cycles through every byte value, newlines and
// brackets included; the 10 MiB line of brackets is an unclosed header. The section after the
// garbage must still be found, and ToBytes must return the input unchanged.
TEST(IniRead, GarbageAndHugeLinesReadAsWellAsTheyCan) {
    QByteArray garbage;
    for (int i = 0; i < 300000; ++i) {
        garbage += char((quint32(i) * 7919u) % 256u);
    }
    const QByteArray file = garbage + "\n[A]\nk=v\n" + QByteArray(10 * 1024 * 1024, '[') + "\n";
    const IniDocument doc = IniDocument::FromBytes(file);
    EXPECT_EQ(doc.Value("A", "k"), "v");
    EXPECT_TRUE(doc.ToBytes() == file) << "reading and writing back must not change a byte";
}

struct WriteCase {
    const char* name;
    QByteArray before;
    const char* section;
    const char* key;
    const char* value;
    QByteArray after;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    IniDocument doc = IniDocument::FromBytes(c.before);
    doc.SetValue(c.section, c.key, c.value);
    EXPECT_EQ(doc.ToBytes(), c.after);
    // Reading back yields the trimmed text because the reader trims values.
    EXPECT_EQ(IniDocument::FromBytes(doc.ToBytes()).Value(c.section, c.key),
              QString::fromUtf8(c.value).trimmed());
}

// A replaced value keeps the key's spelling and spacing, and only the first of duplicate keys
// changes. A new key goes after the section's last key line, or right after its header when there
// is none, so a blank line or commented-out key stays below it. A new section goes at the end,
// after a newline is added if the file lacks one; a lone carriage return is not a line end. CRLF
// ends are copied, and bytes outside the edited line are kept even when they are not valid text.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"ReplaceInPlace", "; c\n[A]\nx=1\nk=old\ny=2\n", "A", "k", "new",
                  "; c\n[A]\nx=1\nk=new\ny=2\n"},
        WriteCase{"ReplaceKeepsSpellingAndSpacing", "[a]\n  Key =  old\n", "A", "KEY", "new",
                  "[a]\n  Key =  new\n"},
        WriteCase{"ReplaceFirstOfDuplicates", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
        WriteCase{"AppendKeyToSection", "[A]\nx=1\n\n[B]\ny=2\n", "A", "k", "v",
                  "[A]\nx=1\nk=v\n\n[B]\ny=2\n"},
        WriteCase{"AppendKeyToEmptySection", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        WriteCase{"AppendSection", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
        WriteCase{"AppendSectionNoFinalNewline", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
        WriteCase{"AppendKeyAtEndWithoutNewline", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
        WriteCase{"EmptyDocument", "", "A", "k", "v", "[A]\nk=v\n"},
        WriteCase{"KeepsCrLf", "[A]\r\nx=1\r\n", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
        WriteCase{"KeepsBomAndInvalidBytes", "\xEF\xBB\xBF\xFF\xFE junk\n[A]\nk=1\n", "A", "k",
                  "\xC3\xA9", "\xEF\xBB\xBF\xFF\xFE junk\n[A]\nk=\xC3\xA9\n"},
        WriteCase{"LoneCarriageReturnIsNoLineEnd", "\r", "A", "k", "v", "\r\n[A]\nk=v\n"},
        WriteCase{"CommentedKeyUntouched", "[A]\n;k=1\n", "A", "k", "2", "[A]\nk=2\n;k=1\n"}),
    CaseName());

// A byte order mark at the start of a later line is read as U+FEFF at the front of the key, so the
// key must include it to be found and replaced.
TEST(IniWrite, AByteOrderMarkStartingALineIsPartOfTheKey) {
    IniDocument doc = IniDocument::FromBytes("[A]\n\xEF\xBB\xBFk=1\n");
    const QString key = QStringLiteral("\uFEFFk");
    EXPECT_EQ(doc.Value("A", key), "1");
    doc.SetValue("A", key, "2");
    EXPECT_EQ(doc.ToBytes(), "[A]\n\xEF\xBB\xBFk=2\n");
}

// The whole text is re-encoded as UTF-8 with a byte order mark, and the CRLF ends carry over to
// the added line.
TEST(IniWrite, Utf16FileBecomesUtf8WithItsText) {
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    IniDocument doc = IniDocument::FromBytes(encoder(QStringLiteral("[A]\r\nx=\u00e9\r\n")));
    doc.SetValue("A", "k", "v");
    EXPECT_EQ(doc.ToBytes(), "\xEF\xBB\xBF[A]\r\nx=\xC3\xA9\r\nk=v\r\n");
}

// Each test gets its own temporary directory, removed with its contents when the fixture is
// destroyed. TearDown clears the rename hook so a failing hook never reaches the next test.
// Entries lists hidden names too, so no leftover file escapes the check.
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { SetRenameFunctionForTesting(nullptr); }
    QString Path(const char* name) const { return m_dir.filePath(name); }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList Entries() const {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

// The second write names the section in lower case, yet it lands in the existing section, whose
// spelling is kept.
TEST_F(IniFileTest, CreatesAMissingFileAndAFreshReaderSeesTheValue) {
    const QString path = Path("settings.ini");
    ASSERT_TRUE(WriteProfileString(path, "SETTING_INFO", "LANGUAGE", "Deutsch"));
    ASSERT_TRUE(WriteProfileString(path, "setting_info", "OPEN_FOLDER", "TRUE"));
    EXPECT_EQ(Read(path), "[SETTING_INFO]\nLANGUAGE=Deutsch\nOPEN_FOLDER=TRUE\n");
    EXPECT_EQ(GetProfileString(path, "Setting_Info", "language"), "Deutsch");
    EXPECT_EQ(Entries(), QStringList{"settings.ini"}) << "no temporary file may stay behind";
}

TEST_F(IniFileTest, MissingFileOrEmptyPathGivesTheDefault) {
    EXPECT_EQ(GetProfileString(Path("none.ini"), "A", "k", "dflt"), "dflt");
    EXPECT_EQ(GetProfileString(QString(), "A", "k", "dflt"), "dflt");
    EXPECT_FALSE(WriteProfileString(QString(), "A", "k", "v"));
}

// The hook makes every rename fail with EIO. The write must report failure, the old bytes must
// stay, and the temporary file written before the rename must be deleted.
TEST_F(IniFileTest, AFailedRenameLeavesTheOldFileIntact) {
    const QString path = Path("settings.ini");
    const QByteArray before = "; mine\n[A]\nk=old\n";
    Write(path, before);
    SetRenameFunctionForTesting([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    EXPECT_FALSE(WriteProfileString(path, "A", "k", "new"));
    EXPECT_EQ(Read(path), before);
    EXPECT_EQ(Entries(), QStringList{"settings.ini"}) << "the temporary file must be removed";
}

// Each refused text would otherwise start a new line, section or comment, or split a key at an
// equals sign. An empty section name and a key of only spaces are refused too, and none of these
// calls may touch the file.
TEST_F(IniFileTest, RefusesTextThatWouldBreakTheLines) {
    const QString path = Path("settings.ini");
    Write(path, "[A]\nk=1\n");
    EXPECT_FALSE(WriteProfileString(path, "A", "k", "x\n[A]\nINJECTED=1"));
    EXPECT_FALSE(WriteProfileString(path, "A", "k", "x\ry"));
    EXPECT_FALSE(WriteProfileString(path, "A", "k=j", "v"));
    EXPECT_FALSE(WriteProfileString(path, "A]", "k", "v"));
    EXPECT_FALSE(WriteProfileString(path, "A", ";k", "v"));
    EXPECT_FALSE(WriteProfileString(path, "", "k", "v"));
    EXPECT_FALSE(WriteProfileString(path, "A", " ", "v"));
    EXPECT_EQ(Read(path), "[A]\nk=1\n");
}

// A directory with the target's name must not be replaced, and a missing parent directory makes
// the write fail.
TEST_F(IniFileTest, AnUnreadableTargetIsNotReplaced) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder.ini"));
    EXPECT_FALSE(WriteProfileString(Path("folder.ini"), "A", "k", "v"));
    EXPECT_TRUE(QFileInfo(Path("folder.ini")).isDir());
    EXPECT_FALSE(WriteProfileString(Path("missing/settings.ini"), "A", "k", "v"));
}

TEST_F(IniFileTest, ASymbolicLinkStaysALink) {
    const QString real = Path("real.ini");
    const QString link = Path("link.ini");
    Write(real, "[A]\nk=1\n");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(WriteProfileString(link, "A", "k", "2"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(real), "[A]\nk=2\n");
}

// A settings file linked to one kept elsewhere (a dotfiles folder, a file shared through its
// group) is written in place of its target, which keeps its owner, group and mode.
TEST_F(IniFileTest, ALinksTargetKeepsItsOwnerGroupAndMode) {
    const QString real = Path("real.ini");
    const QString link = Path("link.ini");
    Write(real, "[A]\nk=1\n");
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_EQ(::chmod(QFile::encodeName(real), 0640), 0);
    // Another group than the one new files get: root may give any, others one of their own.
    gid_t groups[64];
    // As root, a fixed group id is taken without checking membership; otherwise the loop keeps the
    // last supplementary group that differs from the effective one. With no such group, or when
    // chown refuses, the test is skipped.
    const int count = ::getgroups(64, groups);
    gid_t other = ::getegid();
    if (::geteuid() == 0) {
        other = 65534;
    } else {
        for (int i = 0; i < count; ++i) {
            other = groups[i] != ::getegid() ? groups[i] : other;
        }
    }
    if (other == ::getegid() || ::chown(QFile::encodeName(real), uid_t(-1), other) != 0) {
        GTEST_SKIP() << "no second group to give the file";
    }
    ASSERT_TRUE(WriteProfileString(link, "A", "k", "2"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(real), &after), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(after.st_gid, other);
    EXPECT_EQ(after.st_uid, ::geteuid());
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(Read(real), "[A]\nk=2\n");
}

TEST_F(IniFileTest, KeepsTheFilePermissions) {
    const QString path = Path("settings.ini");
    Write(path, "[A]\nk=1\n");
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, perms));
    ASSERT_TRUE(WriteProfileString(path, "A", "k", "2"));
    // The mask 0x7077 keeps the owner, group and other bits and drops the ReadUser-style bits,
    // which describe the current user's access rather than the stored mode.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, perms & 0x7077);
}

} // namespace
