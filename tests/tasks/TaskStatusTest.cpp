/*
 * Checks that a packed status keeps the task code in the low half and the percent above it.
 */
#include "tasks/TaskStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(TaskStatus, PackingKeepsCodeLowAndPercentHigh) {
    const quint32 packed = PackStatus(TaskStatus::Converting, 45);
    // 45 is 0x2D, shifted sixteen bits over Converting's code of 2.
    EXPECT_EQ(packed, 0x002D0002u);
    EXPECT_EQ(StatusCode(packed), TaskStatus::Converting);
    EXPECT_EQ(StatusPercent(packed), 45);
}

} // namespace
