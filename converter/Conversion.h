#pragma once

#include <cstdio>
#include <string>

struct ConverterOptions;

// One conversion from the input to the output path, start to finish: every check that can
// fail is made before the output is touched, and the output appears only when complete.
class Conversion {
public:
    Conversion(const ConverterOptions& options, std::FILE* progressOut);
    // false with a one-line reason.
    bool Run(std::string& error);

private:
    const ConverterOptions& m_options;
    std::FILE* m_progressOut;
};
