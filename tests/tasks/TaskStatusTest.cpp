#include "tasks/TaskStatus.h"
#include "tests/common/QueuePrinters.h"
#include "tests/common/TableCase.h"

#include <gtest/gtest.h>

namespace {

struct StatusTextCase {
    const char* name;
    quint32 packed;
    const char* text;

    friend void PrintTo(const StatusTextCase& c, std::ostream* os) { *os << c.name; }
};

class StatusTextTest : public ::testing::TestWithParam<StatusTextCase> {};

TEST_P(StatusTextTest, GivesTheColumnText) {
    EXPECT_EQ(StatusText(GetParam().packed), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusTextTest,
    ::testing::Values(
        StatusTextCase{"None", PackStatus(TaskStatus::None), "-"},
        StatusTextCase{"Waiting", PackStatus(TaskStatus::Waiting), "Waiting"},
        StatusTextCase{"Converting0", PackStatus(TaskStatus::Converting, 0), "Converting - 0%"},
        StatusTextCase{"Converting37", PackStatus(TaskStatus::Converting, 37), "Converting - 37%"},
        StatusTextCase{"Converting100", PackStatus(TaskStatus::Converting, 100),
                       "Converting - 100%"},
        StatusTextCase{"ConvertingUnsigned", 0xFFFF0002u, "Converting - 65535%"},
        StatusTextCase{"Stopping", PackStatus(TaskStatus::Stopping), ""},
        StatusTextCase{"RestartPending", PackStatus(TaskStatus::RestartPending), ""},
        StatusTextCase{"Stopped", PackStatus(TaskStatus::Stopped), "Stopped"},
        StatusTextCase{"Completed", PackStatus(TaskStatus::Completed), "Completed"},
        StatusTextCase{"Failed", PackStatus(TaskStatus::Failed), "Failed"},
        StatusTextCase{"FailedIgnoresHighBits", 0x00320007u, "Failed"},
        StatusTextCase{"Removed", PackStatus(TaskStatus::Removed), ""},
        StatusTextCase{"Nine", 9, ""}),
    CaseName());

TEST(TaskStatus, PackingKeepsCodeLowAndPercentHigh) {
    const quint32 packed = PackStatus(TaskStatus::Converting, 45);
    EXPECT_EQ(packed, 0x002D0002u);
    EXPECT_EQ(StatusCode(packed), TaskStatus::Converting);
    EXPECT_EQ(StatusPercent(packed), 45);
}

} // namespace
