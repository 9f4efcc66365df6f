#pragma once

#include <QString>
#include <array>
#include <set>

// A profile's values as ordinally sorted sets, the form in which profiles are intersected.
struct ProfileOptionSets {
    QString ProfileName;
    std::array<std::set<QString>, 8> Options;
    QString ConvParam;
    QString Type;
};
