#pragma once

// The profile text of the six built-in output formats, one line per "\n".
extern const char* const BuiltinProfileText;

// The later formats, in the same profile-text format: they follow the six in "Convert To".
// Lossless profiles keep the source's rate and channels unless the user picks others.
extern const char* const ExtendedProfileText;
