// The progress and result callback that the downloader, the unpacker and the 7-Zip front end
// report through: (event code, value 1, value 2); 32-bit values carry the low 32 bits of
// byte counts. The receiver answers 1.
#pragma once

#include <functional>

using ProgressCallback = std::function<int(int code, int value1, int value2)>;
