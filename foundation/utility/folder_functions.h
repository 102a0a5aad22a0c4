// Folders on narrow (ANSI) paths: creation, copies and deletion of trees, listings,
// temporary and known folders, and the executable's own path.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace libutil {

// One folder; an existing folder counts as success.
bool CreateFolderA(const char* path);
// 0 for paths over 260 bytes; otherwise creates every prefix that ends before a "/" or
// "\" and returns 1 when the last of them exists as a folder afterwards, else 0.
int MakeDirsA(const char* path);
// src and dst end with "/". Every file of src is copied into dst (overwriting); without
// flat every sub-folder is created and copied too. false when anything fails.
bool CopyFolderTreeA(const char* src, const char* dst, bool flat);
// Tree deletion that never follows a link out of the tree. type 0 deletes files and
// removes folders (the folder itself too), 1 deletes files only, 2 removes folders only
// (the folder itself too). false when the path is empty or cannot be opened, or when
// anything inside could not be deleted.
bool DeleteFolderTreeA(const char* path, int type);
// true when no file exists anywhere under the folder (only folders); a link is a file.
bool HasNoFilesA(const char* path);
// Clears out and appends the names of the entries matching the pattern's last
// component ("*" and "?"), or with fullPaths the pattern's folder + name.
void FindFilesA(const char* pattern, std::vector<std::string>* out, bool fullPaths);
// A new, private folder in the temporary folder, named from the tick count in lower-case
// hexadecimal and made unique the mkdtemp way; out gets it with a final "/".
bool CreateUniqueTempFolder(std::string* out);
// Documents (created when missing) + "/" + sub + "/"; empty and false without Documents.
bool GetDocumentsSubFolderA(const char* sub, std::string* out);
std::string GetLocalAppDataShortPath();
// The executable's path with "/" separators; instance is not looked at (the executable
// is the only module). Empty text and false when it cannot be read or does not fit.
bool GetModuleFilePath(void* instance, char* out, size_t size);
bool GetModuleFilePathA(char* out, size_t size);
// The executable's folder, with its final "/".
bool GetModuleDirectory(char* out, size_t size);

}  // namespace libutil
