#include "TaskStatus.h"
#include "TableCase.h"

#include <gtest/gtest.h>

namespace {

struct StatusTextCase {
    const char* name;
    quint32 packed;
    const char* text;
};

class StatusTextTest : public ::testing::TestWithParam<StatusTextCase> {};

TEST_P(StatusTextTest, GivesTheColumnText) {
    EXPECT_EQ(StatusText(GetParam().packed), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusTextTest,
    ::testing::Values(
        StatusTextCase{"None", PackStatus(StatusNone), "-"},
        StatusTextCase{"Waiting", PackStatus(StatusWaiting), "Waiting"},
        StatusTextCase{"Converting0", PackStatus(StatusConverting, 0), "Converting - 0%"},
        StatusTextCase{"Converting37", PackStatus(StatusConverting, 37), "Converting - 37%"},
        StatusTextCase{"Converting100", PackStatus(StatusConverting, 100), "Converting - 100%"},
        StatusTextCase{"ConvertingUnsigned", 0xFFFF0002u, "Converting - 65535%"},
        StatusTextCase{"Stopping", PackStatus(StatusStopping), ""},
        StatusTextCase{"RestartPending", PackStatus(StatusRestartPending), ""},
        StatusTextCase{"Stopped", PackStatus(StatusStopped), "Stopped"},
        StatusTextCase{"Completed", PackStatus(StatusCompleted), "Completed"},
        StatusTextCase{"Failed", PackStatus(StatusFailed), "Failed"},
        StatusTextCase{"FailedIgnoresHighBits", 0x00320007u, "Failed"},
        StatusTextCase{"Removed", PackStatus(StatusRemoved), ""}, StatusTextCase{"Nine", 9, ""}),
    CaseName());

TEST(TaskStatus, PackingKeepsCodeLowAndPercentHigh) {
    const quint32 packed = PackStatus(StatusConverting, 45);
    EXPECT_EQ(packed, 0x002D0002u);
    EXPECT_EQ(StatusCode(packed), StatusConverting);
    EXPECT_EQ(StatusPercent(packed), 45);
}

} // namespace
