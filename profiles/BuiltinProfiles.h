#pragma once

// The profile text of the six built-in output formats, one line per "\n".
extern const char* const BuiltinProfileText;
