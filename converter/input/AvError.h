#pragma once

#include <string>

// The library's text for an AVERROR code; av_err2str cannot be used from C++.
std::string AvErrorText(int error);
