/*
 * Passes the arguments after the program name to RunConverter and exits with its result.
 */
#include "converter/ConverterMain.h"

int main(int argc, char** argv) {
    return RunConverter(std::vector<std::string>(argv + 1, argv + argc));
}
