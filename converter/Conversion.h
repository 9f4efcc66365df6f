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
    bool Attempt(std::string& error);

    const ConverterOptions& m_options;
    std::FILE* m_progressOut;
    // Set when the two parts ran out of room in the output folder; the next attempt is in
    // one piece.
    bool m_partsOutOfRoom = false;
};
