/*
 * Emulates the Win32 registry calls on a folder tree under the local data folder: each hive and
 * key is a directory, and a key's values live in one text file inside it, with names and data
 * stored as hex. Handles are heap RegKeyHandle objects holding a hive index and the encoded folder
 * path; the four hive handles are static, and every other handle is tracked in a live set so
 * closed or foreign pointers are rejected. Each call that reads or changes the store takes
 * StoreLock, checks the handle, then resolves names case-insensitively against the folders on
 * disk. Values are loaded and saved whole on each call, so nothing is cached between calls.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/file.h"
#include "platform/shell.h"

namespace platform {

// Holds the hive index into kHiveNames, the encoded folder names below it, and the access mask
// that the value and enumeration calls check.
struct RegKeyHandle {
  int hive = 0;
  std::vector<std::string> path;  // the on-disk (encoded) names below the hive folder
  REGSAM access = KEY_ALL_ACCESS;
};

namespace {

namespace fs = std::filesystem;

const char* const kHiveNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
// Static handles for the four hives, in kHiveNames order; IsRoot recognizes them by address, and
// they are never put in gLive or deleted.
RegKeyHandle gRoots[4] = {{0, {}, KEY_ALL_ACCESS}, {1, {}, KEY_ALL_ACCESS}, {2, {}, KEY_ALL_ACCESS},
                          {3, {}, KEY_ALL_ACCESS}};

constexpr const char* kValuesFile = ".values";

std::mutex gMutex;
// Every handle returned by OpenKey and not yet closed; CheckHandle and RegCloseKey use it to
// reject stale or unknown pointers.
std::set<RegKeyHandle*> gLive;

bool IsRoot(HKEY key) { return key >= &gRoots[0] && key <= &gRoots[3]; }

// Holds the process-wide mutex and an exclusive lock on the store's lock file.
class StoreLock {
 public:
  // guard_ is declared before fd_, so the mutex is held before the file lock is taken, and the
  // destructor body closes the file before guard_ releases the mutex. Without a registry root only
  // the mutex is held.
  StoreLock() : guard_(gMutex) {
    const std::string root = GetRegistryRoot();
    if (root.empty()) return;
    std::error_code ignored;
    fs::create_directories(root, ignored);
    fd_ = ::open((root + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // flock is retried when a signal interrupts it; on any other error the call goes on holding
      // only the mutex.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Names compare by their ASCII upper-case form, so "Software" and "SOFTWARE" are the same key or
// value.
std::string FoldName(const std::string& name) { return AsciiUppered(name); }

// Key names become folder names: "%" and "/" are escaped, and so is a leading "." so
// that ".txt" can never meet "." , ".." or the values file.
std::string EncodeName(const std::string& name) {
  // ".txt" becomes "%2Etxt" and "a/b%c" becomes "a%2Fb%25c"; a dot after the first character is
  // kept.
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '%') out += "%25";
    else if (c == '/') out += "%2F";
    else if (c == '.' && i == 0) out += "%2E";
    else out += c;
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; any other '%' is kept as is, so decoding
    // never fails.
    if (name[i] == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Lower-case hex, two digits per byte: "A\n" becomes "410a".
std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool FromHex(const std::string& text, std::string* out) {
  // An odd length or a non-hex digit makes the whole line invalid; digits of either case are
  // accepted.
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// Empty segments are dropped, so a doubled or trailing backslash adds nothing, and a null or empty
// subKey gives no segments, meaning the key itself.
std::vector<std::string> SplitKeyPath(const char* subKey) {
  std::vector<std::string> parts;
  if (!subKey) return parts;
  std::string part;
  for (const char* p = subKey; *p; ++p) {
    if (*p == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string KeyDir(int hive, const std::vector<std::string>& path) {
  std::string dir = GetRegistryRoot() + "/" + kHiveNames[hive];
  for (const std::string& name : path) dir += "/" + name;
  return dir;
}

// The sub-key folders of a key folder, as (decoded name, on-disk name).
std::vector<std::pair<std::string, std::string>> ListSubKeys(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code statError;
    // is_directory follows links, so the symlink test keeps linked folders out; the values file is
    // a plain file and drops out too.
    if (!it->is_directory(statError) || it->is_symlink(statError)) continue;
    const std::string onDisk = it->path().filename().string();
    keys.emplace_back(DecodeName(onDisk), onDisk);
  }
  // Sorting by folded name gives RegEnumKeyA the same index order on each call while the keys are
  // unchanged.
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return FoldName(a.first) < FoldName(b.first); });
  return keys;
}

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Reads a key's values; false when the file exists but cannot be read.
bool LoadValues(const std::string& dir, std::vector<Value>* values) {
  values->clear();
  std::ifstream in(dir + "/" + kValuesFile, std::ios::binary);
  // An absent file counts as a key with no values.
  if (!in) return !fs::exists(dir + "/" + kValuesFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // "<type> :<name hex> :<data hex>"
    std::istringstream fields(line);
    std::string type, name, data;
    fields >> type >> name >> data;
    Value value;
    // The default value has an empty name, saved as ":" alone, which passes because only the colon
    // is required.
    if (name.size() < 1 || data.size() < 1 || name[0] != ':' || data[0] != ':') return false;
    if (!FromHex(name.substr(1), &value.name) || !FromHex(data.substr(1), &value.data)) return false;
    // At most ten decimal digits keeps stoull from throwing.
    if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos || type.size() > 10) return false;
    value.type = static_cast<DWORD>(std::stoull(type));
    values->push_back(std::move(value));
  }
  // End of file sets failbit, not badbit, so a fully read file returns true.
  return !in.bad();
}

bool SaveValues(const std::string& dir, const std::vector<Value>& values) {
  std::string text = "# registry values: type :name-hex :data-hex\n";
  for (const Value& value : values) {
    text += std::to_string(value.type) + " :" + ToHex(value.name) + " :" + ToHex(value.data) + "\n";
  }
  // The whole file is rewritten from the in-memory list with owner-only permissions.
  return ReplaceFileContents(dir + "/" + kValuesFile, text, 0600, true);
}

std::vector<Value>::iterator FindValue(std::vector<Value>& values, const char* name) {
  // A null name stands for the default, empty-named value.
  const std::string folded = FoldName(name ? name : "");
  return std::find_if(values.begin(), values.end(), [&](const Value& v) { return FoldName(v.name) == folded; });
}

// Checks a handle (the store lock must be held); the key's folder must still exist.
LONG CheckHandle(HKEY key) {
  // Roots pass even before their folder exists; a live handle whose folder was removed through
  // another handle reports ERROR_KEY_DELETED.
  if (!key) return ERROR_INVALID_HANDLE;
  if (IsRoot(key)) return ERROR_SUCCESS;
  if (!gLive.count(key)) return ERROR_INVALID_HANDLE;
  std::error_code error;
  if (!fs::is_directory(KeyDir(key->hive, key->path), error)) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// Finds (and with create makes) the sub-key path below a key; the on-disk path goes to *resolved.
LONG Resolve(HKEY key, const char* subKey, bool create, std::vector<std::string>* resolved, bool* created) {
  // Without a local data folder there is no store, so every lookup fails as not found.
  if (GetRegistryRoot().empty()) return ERROR_FILE_NOT_FOUND;
  *resolved = key->path;
  if (created) *created = false;
  std::string dir = KeyDir(key->hive, key->path);
  std::error_code error;
  // Only a root's folder can be missing here, since CheckHandle required a non-root key's folder
  // to exist.
  if (IsRoot(key) && create) fs::create_directories(dir, error);
  for (const std::string& name : SplitKeyPath(subKey)) {
    const std::string folded = FoldName(name);
    std::string found;
    // The first folder in sorted order whose decoded name folds equal wins, so "foo" opens a key
    // created as "Foo" and keeps its on-disk name.
    for (const auto& [decoded, onDisk] : ListSubKeys(dir)) {
      if (FoldName(decoded) == folded) {
        found = onDisk;
        break;
      }
    }
    if (found.empty()) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      found = EncodeName(name);
      // A folder that already exists under the encoded name is used as is.
      if (::mkdir((dir + "/" + found).c_str(), 0700) != 0 && errno != EEXIST) return ERROR_CANTWRITE;
      // created becomes true if any segment was made, giving REG_CREATED_NEW_KEY.
      if (created) *created = true;
    }
    dir += "/" + found;
    resolved->push_back(found);
  }
  return ERROR_SUCCESS;
}

LONG OpenKey(HKEY key, const char* subKey, REGSAM access, bool create, HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> resolved;
  bool created = false;
  status = Resolve(key, subKey, create, &resolved, &created);
  if (status != ERROR_SUCCESS) return status;
  // Every open returns a new handle, even for an empty subKey naming the key itself; WOW64 view
  // flags are dropped since the store has a single view.
  auto* handle = new RegKeyHandle{key->hive, std::move(resolved), access & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY)};
  gLive.insert(handle);
  *result = handle;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &gRoots[0];
const HKEY HKEY_CURRENT_USER = &gRoots[1];
const HKEY HKEY_LOCAL_MACHINE = &gRoots[2];
const HKEY HKEY_USERS = &gRoots[3];

std::string GetRegistryRoot() {
  const std::string data = GetKnownFolderPath(KnownFolder::LocalData);
  return data.empty() ? std::string() : data + "/registry";
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, const void*, HKEY* result,
                     DWORD* disposition) {
  return OpenKey(key, subKey, access, true, result, disposition);
}

LONG RegOpenKeyA(HKEY key, const char* subKey, HKEY* result) {
  return OpenKey(key, subKey, KEY_ALL_ACCESS, false, result, nullptr);
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
  return OpenKey(key, subKey, access, false, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  if (IsRoot(key)) return ERROR_SUCCESS;
  // Closing takes only the mutex, not the file lock, because it touches only the in-process handle
  // set.
  std::lock_guard<std::mutex> guard(gMutex);
  if (!key || !gLive.erase(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  // data without size is refused, but size without data asks for the length, which goes to *size.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<Value> values;
  if (!LoadValues(KeyDir(key->hive, key->path), &values)) return ERROR_CANTREAD;
  auto it = FindValue(values, name);
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  if (type) *type = it->type;
  const DWORD needed = static_cast<DWORD>(it->data.size());
  if (data) {
    // A buffer too small is left untouched: a 12-byte value with *size 8 returns ERROR_MORE_DATA
    // and sets *size to 12.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, it->data.data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string dir = KeyDir(key->hive, key->path);
  std::error_code error;
  // A hive's folder may not exist yet, so it is made before its values file is written.
  if (IsRoot(key)) fs::create_directories(dir, error);
  std::vector<Value> values;
  if (!LoadValues(dir, &values)) return ERROR_CANTREAD;
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  auto it = FindValue(values, name);
  if (it == values.end()) {
    // A new value keeps the caller's spelling of the name; an existing one keeps its stored
    // spelling, and only its type and data change.
    values.push_back(Value{name ? name : "", type, std::move(bytes)});
  } else {
    it->type = type;
    it->data = std::move(bytes);
  }
  return SaveValues(dir, values) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string dir = KeyDir(key->hive, key->path);
  std::vector<Value> values;
  if (!LoadValues(dir, &values)) return ERROR_CANTREAD;
  auto it = FindValue(values, name);
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  values.erase(it);
  return SaveValues(dir, values) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> resolved;
  status = Resolve(key, subKey, false, &resolved, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // resolved is empty only when key is a hive and subKey names no segment, such as "" or a lone
  // backslash.
  if (resolved.empty()) return ERROR_ACCESS_DENIED;  // a hive itself
  const std::string dir = KeyDir(key->hive, resolved);
  // Only a key with no sub-keys is removed, together with its values file.
  if (!ListSubKeys(dir).empty()) return ERROR_ACCESS_DENIED;
  std::error_code error;
  fs::remove_all(dir, error);
  return error ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD nameSize) {
  if (!name) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  if (!(key->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  const auto keys = ListSubKeys(KeyDir(key->hive, key->path));
  if (index >= keys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& found = keys[index].first;
  // nameSize counts the terminator, so "Foo" needs 4.
  if (found.size() + 1 > nameSize) return ERROR_MORE_DATA;
  std::memcpy(name, found.c_str(), found.size() + 1);
  return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataSize) {
  if (!name || !nameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<Value> values;
  if (!LoadValues(KeyDir(key->hive, key->path), &values)) return ERROR_CANTREAD;
  // Values are indexed in file order, which is insertion order since new values are appended.
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& value = values[index];
  // A name buffer that is too small returns without updating *nameSize; on success *nameSize
  // excludes the terminator.
  if (value.name.size() + 1 > *nameSize) return ERROR_MORE_DATA;
  if (data && value.data.size() > *dataSize) {
    *dataSize = static_cast<DWORD>(value.data.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, value.name.c_str(), value.name.size() + 1);
  *nameSize = static_cast<DWORD>(value.name.size());
  if (type) *type = value.type;
  if (data && !value.data.empty()) std::memcpy(data, value.data.data(), value.data.size());
  if (dataSize) *dataSize = static_cast<DWORD>(value.data.size());
  return ERROR_SUCCESS;
}

LONG RegQueryInfoKeyA(HKEY key, char* className, DWORD* classNameSize, DWORD*, DWORD* subKeys,
                      DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength, DWORD* securityDescriptor, void*) {
  StoreLock lock;
  LONG status = CheckHandle(key);
  if (status != ERROR_SUCCESS) return status;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string dir = KeyDir(key->hive, key->path);
  std::vector<Value> list;
  if (!LoadValues(dir, &list)) return ERROR_CANTREAD;
  const auto keys = ListSubKeys(dir);
  // No class names or security descriptors are stored, so these report empty or zero; the lengths
  // below exclude the terminator.
  if (className && classNameSize && *classNameSize > 0) className[0] = '\0';
  if (classNameSize) *classNameSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(keys.size());
  if (maxSubKeyLength) {
    size_t longest = 0;
    for (const auto& entry : keys) longest = std::max(longest, entry.first.size());
    *maxSubKeyLength = static_cast<DWORD>(longest);
  }
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(list.size());
  size_t longestName = 0, longestData = 0;
  for (const Value& value : list) {
    longestName = std::max(longestName, value.name.size());
    longestData = std::max(longestData, value.data.size());
  }
  if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(longestName);
  if (maxValueLength) *maxValueLength = static_cast<DWORD>(longestData);
  if (securityDescriptor) *securityDescriptor = 0;
  return ERROR_SUCCESS;
}

}  // namespace platform
