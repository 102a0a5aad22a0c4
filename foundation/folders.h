// Folders and paths: folder chains, the known folders, joining, tree deletion, listing, free space.
// Paths are wide; "/" separates, and "\" is accepted as a separator on input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxPath = 260;

// Creates every folder of the path; 0 when the path is longer than 260 characters or
// the final folder does not exist afterwards, else 1.
int MakeDirs(const wchar_t* path);
// Creates the folders above a file path.
int MakeParentDirs(const wchar_t* path);

// Writes the Documents folder (created when missing) into a 260-character buffer;
// 0 and an empty buffer when it cannot be found or made.
int GetDocumentsFolder(wchar_t* out);
// Documents + sub (+ leaf); the folder chain is created when asked. Empty when there
// is no Documents folder, so nothing is written to an unintended place.
std::wstring GetDocumentsPath(const wchar_t* sub, const wchar_t* leaf, bool create);
// The same from the Downloads folder beside Documents.
std::wstring GetDownloadsPath(const wchar_t* sub, const wchar_t* leaf, bool create);
int GetAppDataFolder(wchar_t* out);
// Program files + sub into a 260-character buffer; false when it does not fit or
// (with create) the folders cannot be made.
bool GetProgramFilesPath(wchar_t* out, const wchar_t* sub, bool create, bool prefer64);
std::wstring GetSystemFolder(bool x86);

// dir + one separator + name; nothing else is resolved.
std::wstring JoinPath(std::wstring dir, std::wstring name);
std::string JoinPathA(std::string dir, std::string name);

// Deletes a folder tree (never following a link out of it); false when the folder does not exist.
bool DeleteFolderTree(std::wstring path);
void DeleteFolderRecursive(const wchar_t* path);
void DeleteMatchingEntries(const wchar_t* base, const wchar_t* sub, const wchar_t* namePart);
void ListFilesRecursive(const wchar_t* folder, std::vector<std::wstring>* out);
// Entry names relative to the folder; with recursive, a folder's own entries come
// first as "name/entry", then the folder's name.
std::vector<std::wstring> ListFolderEntries(std::wstring folder, bool recursive);

// Free megabytes of the file system that holds the path; 0 when it cannot be measured.
uint64_t GetDiskFreeMegabytes(const std::wstring& path);
