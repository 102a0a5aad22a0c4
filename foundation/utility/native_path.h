// How the library's narrow paths reach the file system: ANSI text through wide text to
// native UTF-8 bytes, UTF-8 text as it is; "\" separates like "/".
#pragma once

#include <string>

namespace libutil {

std::string AnsiPathToNative(const char* path);
std::string Utf8PathToNative(const char* path);
std::string NativePathToAnsi(const std::string& path);

}  // namespace libutil
