#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The value of an M4A's iTunSMPB atom: the encoder's priming samples, the padding after the
// audio and the audio's own length, in the hexadecimal fields iTunes writes.
std::string ItunSmpbValue(int64_t priming, int64_t padding, int64_t samples);

using FreeformAtoms = std::vector<std::pair<std::string, std::string>>;

// Adds freeform atoms (----:com.apple.iTunes:name, name and text value each) to the finished
// M4A in fd: the tags its muxer has no atom for, which players in the iTunes tradition read
// from these (iTunSMPB for the priming and padding, which they do not take from the edit
// list; ReplayGain). The muxer puts its movie atom last, so the atoms go at the end of the
// file and only the sizes of the atoms around them change; a file laid out otherwise is left
// as it is. False with the reason when the file cannot be read or written.
bool AddItunesFreeformAtoms(int fd, const FreeformAtoms& atoms, std::string& error);
