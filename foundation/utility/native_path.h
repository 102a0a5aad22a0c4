// How the library's narrow paths reach the file system: ANSI text through wide text to
// native UTF-8 bytes, UTF-8 text as it is; "\" separates like "/".
#pragma once

#include <string>

namespace libutil {

std::string AnsiPathToNative(const char* path);
std::string Utf8PathToNative(const char* path);
std::string NativePathToAnsi(const std::string& path);

// Moves a file or folder without replacing an existing target; a file is copied across
// file systems. true when moved.
bool MoveWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace libutil
