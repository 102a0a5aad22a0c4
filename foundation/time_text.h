// Time and size texts of the statistics report and the progress display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The local time as "YYYY-MM-DD_hh:mm:ss".
std::string GetLocalTimeText();
// "hh:mm:ss" (hours may have more digits); empty for a negative count.
std::string GetDurationText(int seconds);
// "%dByte" up to 1024, "%.2fKB" up to 1 MiB, "%.2fMB" above.
void FormatByteSize(uint32_t bytes, char* out, size_t outSize);
std::string FormatByteSize(int32_t bytes);
