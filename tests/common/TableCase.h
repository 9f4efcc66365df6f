#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each case of a table test after its `name` field, so that CTest lists and failure
// reports say which row of the table is meant.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& testCase) const {
        return std::string(testCase.param.name);
    }
};
