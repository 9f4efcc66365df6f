// The packet spool holds a part's encoded packets in an unnamed file until they are written
// out: every field the muxer or a decoder reads must come back as it went in, in order, as
// often as it is read, and a spool that cannot be written must say so.
#include "converter/split/PacketSpool.h"
#include "tests/common/TableCase.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct SideSpec {
    AVPacketSideDataType type;
    int size;
};

struct PacketSpec {
    int size;
    int64_t pts;
    int64_t duration;
    int flags;
    std::vector<SideSpec> side;
};

PacketPtr MakeSpecPacket(const PacketSpec& spec, int seed) {
    PacketPtr packet = MakePacket();
    if (!packet || av_new_packet(packet.get(), spec.size) < 0) {
        return nullptr;
    }
    for (int i = 0; i < spec.size; ++i) {
        packet->data[i] = uint8_t(seed * 31 + i);
    }
    packet->pts = packet->dts = spec.pts;
    packet->duration = spec.duration;
    packet->flags = spec.flags;
    for (const SideSpec& side : spec.side) {
        uint8_t* data = av_packet_new_side_data(packet.get(), side.type, size_t(side.size));
        if (!data) {
            return nullptr;
        }
        for (int i = 0; i < side.size; ++i) {
            data[i] = uint8_t(seed + 7 * i + int(side.type));
        }
    }
    return packet;
}

void ExpectSame(const AVPacket& read, const AVPacket& written, size_t index) {
    SCOPED_TRACE("packet " + std::to_string(index));
    ASSERT_EQ(read.size, written.size);
    EXPECT_TRUE(std::equal(read.data, read.data + read.size, written.data));
    EXPECT_EQ(read.pts, written.pts);
    EXPECT_EQ(read.dts, written.pts);
    EXPECT_EQ(read.duration, written.duration);
    EXPECT_EQ(read.flags, written.flags);
    ASSERT_EQ(read.side_data_elems, written.side_data_elems);
    for (int i = 0; i < read.side_data_elems; ++i) {
        const AVPacketSideData& a = read.side_data[i];
        const AVPacketSideData& b = written.side_data[i];
        EXPECT_EQ(a.type, b.type);
        ASSERT_EQ(a.size, b.size);
        EXPECT_TRUE(std::equal(a.data, a.data + a.size, b.data));
    }
}

struct SpoolCase {
    const char* name;
    std::vector<PacketSpec> packets;
    friend void PrintTo(const SpoolCase& c, std::ostream* os) { *os << c.name; }
};

class PacketSpoolTest : public ::testing::TestWithParam<SpoolCase> {};

TEST_P(PacketSpoolTest, GivesBackEveryPacketInOrderOnEveryReading) {
    const SpoolCase& c = GetParam();
    std::unique_ptr<PacketSpool> spool = PacketSpool::Create(::testing::TempDir());
    ASSERT_TRUE(spool);
    std::vector<PacketPtr> written;
    int64_t bytes = 0;
    std::string error;
    for (const PacketSpec& spec : c.packets) {
        written.push_back(MakeSpecPacket(spec, int(written.size())));
        ASSERT_TRUE(written.back());
        ASSERT_TRUE(spool->Append(*written.back(), error)) << error;
        bytes += spec.size;
    }
    EXPECT_EQ(spool->Count(), int64_t(c.packets.size()));
    EXPECT_EQ(spool->Bytes(), bytes);

    ASSERT_TRUE(spool->Flush(error)) << error;

    // Two readings at once, the second a third of the way behind the first: neither moves
    // the other's place.
    PacketPtr read = MakePacket();
    ASSERT_TRUE(read);
    PacketSpool::Reader ahead = spool->Read();
    PacketSpool::Reader behind = spool->Read();
    const size_t lag = written.size() / 3;
    for (size_t i = 0; i < written.size() + lag; ++i) {
        if (i < written.size()) {
            ASSERT_TRUE(ahead.Next(*read, error)) << "packet " << i << ": " << error;
            ExpectSame(*read, *written[i], i);
        }
        if (i >= lag) {
            ASSERT_TRUE(behind.Next(*read, error)) << "packet " << i - lag << ": " << error;
            ExpectSame(*read, *written[i - lag], i - lag);
        }
    }
    // The end, and it stays the end.
    for (PacketSpool::Reader* reader : {&ahead, &behind}) {
        EXPECT_FALSE(reader->Next(*read, error));
        EXPECT_FALSE(reader->Next(*read, error));
        EXPECT_EQ(error, "");
    }
}

std::vector<PacketSpec> ManyFrames() {
    std::vector<PacketSpec> packets;
    for (int i = 0; i < 3000; ++i) {
        packets.push_back({417 + i % 2, int64_t(i) * 1152, 1152, 0, {}});
    }
    return packets;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacketSpoolTest,
    ::testing::Values(
        SpoolCase{"Nothing", {}}, SpoolCase{"OneKeyFrame", {{417, 0, 1152, AV_PKT_FLAG_KEY, {}}}},
        SpoolCase{"EmptyPayloadBetweenOthers",
                  {{200, -1024, 1024, 0, {}}, {0, 0, 1024, 0, {}}, {180, 1024, 1024, 0, {}}}},
        // The encoder's priming and padding notes ride as side data.
        SpoolCase{
            "SideData",
            {{371, 0, 1024, 0, {{AV_PKT_DATA_SKIP_SAMPLES, 10}}},
             {371, 1024, 1024, 0, {}},
             {90, 2048, 512, 0, {{AV_PKT_DATA_SKIP_SAMPLES, 10}, {AV_PKT_DATA_NEW_EXTRADATA, 0}}}}},
        // Larger than the file's buffer: written and read past it in one piece.
        SpoolCase{"PacketLargerThanTheBuffer",
                  {{12, 0, 64, 0, {}}, {200000, 64, 4096, 0, {}}, {12, 4160, 64, 0, {}}}},
        SpoolCase{"ManyFrames", ManyFrames()}),
    CaseName());

// The descriptor of the one unnamed file open in folder.
int UnnamedFileIn(const std::string& folder) {
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (!failed &&
            target.starts_with(std::filesystem::path(folder).lexically_normal().string()) &&
            target.ends_with(" (deleted)")) {
            if (found >= 0) {
                return -1;
            }
            found = std::stoi(entry.path().filename().string());
        }
    }
    return found;
}

// A record cut short (a spool file that lost its end) is damage, not a quiet early end.
TEST(PacketSpoolTest, ARecordCutShortIsAnError) {
    std::unique_ptr<PacketSpool> spool = PacketSpool::Create(::testing::TempDir());
    ASSERT_TRUE(spool);
    std::string error;
    for (int i = 0; i < 3; ++i) {
        const PacketPtr packet =
            MakeSpecPacket({1000, i * 1024, 1024, 0, {{AV_PKT_DATA_SKIP_SAMPLES, 10}}}, i);
        ASSERT_TRUE(packet);
        ASSERT_TRUE(spool->Append(*packet, error)) << error;
    }
    ASSERT_TRUE(spool->Flush(error)) << error;
    const int fd = UnnamedFileIn(::testing::TempDir());
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    const off_t whole = info.st_size;
    // Each record is a header, 1,000 bytes, a side data header and 10 bytes: cut in the last
    // one's side data, its bytes and its header, in that order, as a cut only shortens.
    const off_t record = whole / 3;
    for (const off_t cut : {whole - 3, whole - 600, whole - record + 10}) {
        SCOPED_TRACE("cut to " + std::to_string(cut) + " of " + std::to_string(whole));
        ASSERT_EQ(::ftruncate(fd, cut), 0);
        PacketSpool::Reader reader = spool->Read();
        PacketPtr read = MakePacket();
        ASSERT_TRUE(reader.Next(*read, error)) << error;
        ASSERT_TRUE(reader.Next(*read, error)) << error;
        error.clear();
        EXPECT_FALSE(reader.Next(*read, error));
        EXPECT_EQ(error, "the spooled output is damaged");
    }
}

TEST(PacketSpoolTest, NeedsAFolderThatCanHoldAnUnnamedFile) {
    EXPECT_FALSE(PacketSpool::Create(::testing::TempDir() + "no-such-folder/below"));
    EXPECT_FALSE(PacketSpool::Create("/proc/self/status"));
}

// Lowers the largest file this process may write, and keeps the signal that exceeding it
// sends from ending the test, until it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

// A full disk (here, the file size limit) shows as a failed append, or at the latest as a
// failed rewind for what was still buffered: never as a spool that reads back short.
TEST(PacketSpoolTest, AFullDiskIsAnErrorWithTheReason) {
    std::unique_ptr<PacketSpool> spool = PacketSpool::Create(::testing::TempDir());
    ASSERT_TRUE(spool);
    const PacketPtr packet = MakeSpecPacket({1000, 0, 1152, 0, {}}, 1);
    ASSERT_TRUE(packet);
    std::string error;
    bool failed = false;
    {
        const FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.Set());
        for (int i = 0; i < 200 && !failed; ++i) {
            failed = !spool->Append(*packet, error);
        }
        failed = failed || !spool->Flush(error);
    }
    ASSERT_TRUE(failed) << "200 kB went into a file limited to 64 kB";
    EXPECT_EQ(error.rfind("cannot ", 0), 0u) << error;
    EXPECT_NE(error.find("output folder: File too large"), std::string::npos) << error;
}

} // namespace
