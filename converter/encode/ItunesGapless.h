#pragma once

#include <cstdint>
#include <string>

// The value of an M4A's iTunSMPB atom: the encoder's priming samples, the padding after the
// audio and the audio's own length, in the hexadecimal fields iTunes writes.
std::string ItunSmpbValue(int64_t priming, int64_t padding, int64_t samples);

// Adds an iTunSMPB freeform atom to the finished M4A in fd. The edit list the muxer writes
// says where the audio starts, but not where it ends, and players in the iTunes tradition
// read neither from it: they take both from this atom. The muxer puts its movie atom last,
// so the atom goes at the end of the file and only the sizes of the atoms around it change;
// a file laid out otherwise is left as it is. False with the reason when the file cannot be
// read or written.
bool AddItunesGapless(int fd, int64_t priming, int64_t padding, int64_t samples,
                      std::string& error);
