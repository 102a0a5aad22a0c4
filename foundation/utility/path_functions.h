// Separators and path splitting on narrow paths. "/" is written; "\" is read as a
// separator as well.
#pragma once

#include <cstddef>
#include <string>

namespace libutil {

char GetLibrarySeparator();
// The file system's own separator, "/" here.
char GetNativeSeparator();

char* ToForwardSlashesA(char* path);
char* ToBackslashesA(char* path);
// Copies path into *out with every "/" turned into "\"; returns how many were replaced.
int ToBackslashesStd(const char* path, std::string* out);
int ToBackslashesStd(std::string& path);
// "\" to "/" on the wide form of the ANSI path.
void ToForwardSlashesAnsi(const char* path, std::string* out);
std::string ToForwardSlashesAnsi(const std::string& path);
void ToForwardSlashesAnsiInPlace(std::string& path);

// dir + "/" (unless dir is empty or already ends with a separator) + name; dir changes.
std::string AppendPathStd(std::string& dir, const std::string& name);
// The file name and its extension (from the last "."; without the dot), each into 260 bytes.
void SplitFileNameA(const char* path, char* name, char* ext);
// After trimming blanks: a leading "/" makes a path absolute.
bool IsAbsolutePathA(const char* path);
// Uses "/" when the path holds any, else "\": the length of the prefix up to and including
// the last separator, copied into out (zero-filled first) when it fits; 0 without one.
size_t GetPathDirectory(const char* path, char* out, size_t size);
// The text after the last "/" (all of it without one), copied when it fits; its length.
size_t GetPathFileName(const char* path, char* out, size_t size);
// The last folder name of [begin, end) (trailing separators skipped); empty for "X:".
void GetLastPathComponent(const char* begin, const char* end, std::string* out);
// There are no short names here: copies the path when it fits and returns its length.
size_t GetLongPathNameSafe(const char* path, char* out, size_t size);

}  // namespace libutil
