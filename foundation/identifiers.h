// Identifiers of a run and of an install, and the campaign values in the setup file's name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A new random GUID as 32 upper-case hex digits, no separators.
std::string CreateGuidString();
// The MD5 (lower-case hex) of 256 random numbers 0 to 32767, drawn from a generator
// seeded from the system's entropy, so two runs never share an id.
std::string CreateRandomId();
// Reseeds this thread's generator of CreateRandomId from the given entropy source (tests
// pass a fixed one); the first use on a thread seeds it from the system's entropy.
void SeedRandomIdGenerator(const std::function<uint32_t()>& entropy);
// From the running program's name "word_<option words>_<number>_<source words>": when a
// number piece is there, *option and *source are set (either may be empty); otherwise
// both keep what they held.
void ParseSetupFileName(std::string* option, std::string* source);
