#include "foundation/jfile.h"

#include <cerrno>
#include <string>

#include "foundation/folders.h"
#include "platform/codepage.h"
#include "platform/file.h"

JFile::~JFile() {
  // An owner that forgot Close() must not leak the stream.
  Close();
}

const char* JFile::ModeFromFlags(int flags) {
  std::string mode;
  if (flags & kWrite) mode += "w";
  if (flags & kRead) mode += "r";
  if (flags & kText) {
    mode += "t";
  } else if (flags & kBinary) {
    mode += "b";
  }
  if (mode == "wrt") return "at";
  // Text mode adds nothing on this platform: "rt" and "wt" are plain "r" and "w".
  if (mode == "rb" || mode == "rt" || mode == "r") return mode == "rb" ? "rb" : "r";
  if (mode == "wb" || mode == "wt" || mode == "w") return mode == "wb" ? "wb" : "w";
  return "";  // "wr", "wrb": not valid open modes
}

bool JFile::Open(const wchar_t* path, int flags) {
  if (!path) {
    Close();
    lastError_ = EINVAL;
    return false;
  }
  const std::string native = platform::ToNativePath(path);
  if (!platform::PathExists(native)) {
    if (flags & kWrite) {
      MakeParentDirs(path);
    } else {
      Close();
      lastError_ = -1;
      return false;
    }
  }
  Close();
  const char* mode = ModeFromFlags(flags);
  if (!*mode) {
    lastError_ = EINVAL;
    return false;
  }
  // The log is appended to, often as root in a folder others may write: a link planted at
  // its name is refused rather than followed.
  file_ = flags == kAppendText ? platform::OpenStreamNoFollow(native, mode) : std::fopen(native.c_str(), mode);
  lastError_ = file_ ? 0 : errno;
  return file_ != nullptr;
}

void JFile::Close() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

int JFile::Descriptor() const { return file_ ? ::fileno(file_) : -1; }

int JFile::Read(void* buffer, int size) {
  if (!file_ || !buffer) return -1;
  if (size <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(size), file_));
}

int JFile::Write(const void* buffer, int size) {
  if (!file_ || !buffer) return -1;
  if (size <= 0) return 0;
  return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(size), file_));
}

int64_t JFile::Seek(int64_t offset, int origin) {
  if (!file_) return -1;
  return fseeko(file_, static_cast<off_t>(offset), origin);
}

int64_t JFile::Tell() {
  if (!file_) return -1;
  return ftello(file_);
}

int64_t JFile::GetSize() {
  if (!file_) return -1;
  const off_t here = ftello(file_);
  fseeko(file_, 0, SEEK_END);
  const off_t size = ftello(file_);
  fseeko(file_, here, SEEK_SET);
  return size;
}
