/*
 * Extracts a whole 7z archive into an output folder through the codec library's COM-style
 * interfaces. ExtractArchive loads the library, opens the archive file, creates the output folder
 * chain and opens the archive with OpenCallback. It then runs the library's Extract with
 * ExtractCallback, which the library drives item by item. GetStream (OpenItem) creates the item's
 * folders and hands back a file or memory stream. SetOperationResult (FinishItem) closes that
 * stream, applies the mode and time, or turns a buffered link target into a symbolic link; folder
 * modes and times are applied after all items, deepest first.
 */
#include "package/archive_extractor.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/text_conversion.h"
#include "package/extract_path.h"
#include "package/package_error.h"
#include "package/printed_progress.h"
#include "package/sevenzip_handler.h"
#include "package/sevenzip_library.h"
#include "package/sevenzip_streams.h"
#include "platform/file.h"

namespace sevenzip {
namespace {

// FILETIME counts 100-ns steps from 1601. This is the step count at the Unix epoch, so subtracting
// it gives Unix time in 100-ns units.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in FILETIME steps
// Capacity of the memory stream that buffers a link's target.
constexpr size_t kMaxLinkTarget = 4096;
// The Unix st_mode type bits. A mode whose type bits equal kModeLink is a symbolic link.
constexpr unsigned kModeTypeMask = 0170000;
constexpr unsigned kModeLink = 0120000;

std::wstring WideFromUtf8(const std::string& text) { return Utf8StringToWide(text); }

// Clears the PROPVARIANT on scope exit, so strings read as properties are freed on every return
// path.
struct Variant {
  PROPVARIANT value{};
  ~Variant() { ClearVariant(&value); }
};

// Reads one item property.
bool GetItemProperty(IInArchive* archive, uint32_t index, PROPID id, Variant* out) {
  return archive->GetProperty(index, id, &out->value) == kS_OK;
}

// Answers the library during Open. Progress is ignored, and password requests go to the shared
// PasswordSource.
class OpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
 public:
  explicit OpenCallback(PasswordSource* password) : password_(password) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return QueryCallbackInterface<IArchiveOpenCallback, ICryptoGetTextPassword>(
        this, iid, object, {&kIID_IUnknown, &kIID_IArchiveOpenCallback}, kIID_ICryptoGetTextPassword);
  }
  LUMENIX_COM_REFCOUNT
  HRESULT SetTotal(const uint64_t*, const uint64_t*) override { return kS_OK; }
  HRESULT SetCompleted(const uint64_t*, const uint64_t*) override { return kS_OK; }
  HRESULT CryptoGetTextPassword(BSTR* password) override {
    return Guarded([&] { return password_->Get(password); });
  }

 private:
  ~OpenCallback() = default;
  RefCount refs_;
  PasswordSource* password_;
};

// The mode and time of one extracted folder, kept until FinishFolders.
struct FolderFix {
  std::string path;
  bool hasMode = false;
  unsigned mode = 0;
  bool hasTime = false;
  FILETIME time{};
};

// The per-item members assume each GetStream is followed by its SetOperationResult before the next
// GetStream.
class ExtractCallback final : public PrintedProgress<IArchiveExtractCallback>, public ICryptoGetTextPassword {
 public:
  ExtractCallback(IInArchive* archive, std::string root, PasswordSource* password, alone::PercentPrinter* printer)
      : PrintedProgress(printer), archive_(archive), root_(std::move(root)), password_(password) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return QueryCallbackInterface<IArchiveExtractCallback, ICryptoGetTextPassword>(
        this, iid, object, {&kIID_IUnknown, &kIID_IProgress, &kIID_IArchiveExtractCallback},
        kIID_ICryptoGetTextPassword);
  }
  LUMENIX_COM_REFCOUNT

  HRESULT CryptoGetTextPassword(BSTR* password) override {
    return Guarded([&] { return password_->Get(password); });
  }

  HRESULT GetStream(uint32_t index, ISequentialOutStream** outStream, int32_t askExtractMode) override {
    *outStream = nullptr;
    return Guarded([&] { return OpenItem(index, outStream, askExtractMode); });
  }
  HRESULT PrepareOperation(int32_t) override { return kS_OK; }
  HRESULT SetOperationResult(int32_t result) override {
    return Guarded([&] { return FinishItem(result); });
  }

  // Gives folders their modes and times, deepest first (files inside would change the times).
  void FinishFolders();
  // Notes the error of a write the file system refused. A refused write ends the library's
  // extraction without the item's result, so this is also asked once the extraction returns.
  void NoteFailedWrite() {
    if (fileStream_ && fileStream_->Failed()) NotePackageWriteError(fileStream_->Error());
  }
  unsigned Errors() const { return errors_; }

 private:
  enum class Kind { kNone, kFile, kLink };
  HRESULT OpenItem(uint32_t index, ISequentialOutStream** outStream, int32_t askExtractMode);
  HRESULT FinishItem(int32_t result);
  ~ExtractCallback() = default;
  void Fail(const std::string& text) {
    ++errors_;
    alone::PrintLine("ERROR: " + text);
  }

  RefCount refs_;
  IInArchive* archive_;
  std::string root_;
  PasswordSource* password_;
  unsigned errors_ = 0;
  // The process creation mask is read once and removed from archived modes in FinishItem and
  // FinishFolders.
  unsigned umask_ = platform::GetCreationMask();
  std::vector<FolderFix> folders_;

  // The item being written.
  Kind kind_ = Kind::kNone;
  std::string itemName_;
  std::string fullPath_;
  std::vector<std::string> parts_;
  bool encrypted_ = false;
  bool hasMode_ = false;
  unsigned mode_ = 0;
  bool hasTime_ = false;
  FILETIME time_{};
  platform::NativeFile file_;
  ComPtr<FileOutStream> fileStream_;
  ComPtr<MemoryOutStream> linkStream_;
};

// An item that cannot be written gets no stream and only counts as an error, with kS_OK returned,
// so one bad item does not stop the others. Items asked for in any mode other than extract get no
// stream either.
HRESULT ExtractCallback::OpenItem(uint32_t index, ISequentialOutStream** outStream, int32_t askExtractMode) {
  *outStream = nullptr;
  kind_ = Kind::kNone;
  // The previous item's streams are dropped first, so a stale stream is never handed out again.
  fileStream_.Reset();
  linkStream_.Reset();
  if (askExtractMode != ask_mode::kExtract) return kS_OK;

  Variant path, isDir, attrib, mtime, encrypted;
  GetItemProperty(archive_, index, kpidPath, &path);
  GetItemProperty(archive_, index, kpidIsDir, &isDir);
  GetItemProperty(archive_, index, kpidAttrib, &attrib);
  GetItemProperty(archive_, index, kpidMTime, &mtime);
  GetItemProperty(archive_, index, kpidEncrypted, &encrypted);
  itemName_ = path.value.vt == kVT_BSTR && path.value.bstrVal ? WideStringToUtf8(path.value.bstrVal) : std::string();
  encrypted_ = encrypted.value.vt == kVT_BOOL && encrypted.value.boolVal != 0;
  const bool folder = isDir.value.vt == kVT_BOOL && isDir.value.boolVal != 0;
  hasMode_ = false;
  // When the Unix-extension flag is set, the mode sits in the high 16 bits. Example: high bits
  // 0x81A4 give mode 0100644, a regular file with rw-r--r--.
  if (attrib.value.vt == kVT_UI4 && (attrib.value.ulVal & kFileAttributeUnixExtension)) {
    hasMode_ = true;
    mode_ = attrib.value.ulVal >> 16;
  }
  hasTime_ = mtime.value.vt == kVT_FILETIME;
  if (hasTime_) time_ = mtime.value.filetime;

  // Names that SplitItemPath refuses are counted as errors and not written.
  if (!SplitItemPath(itemName_, &parts_)) {
    Fail("Dangerous path was ignored : " + itemName_);
    return kS_OK;
  }
  fullPath_ = JoinItemPath(root_, parts_);
  if (folder) {
    // A folder item creates its whole chain. Its mode and time wait for FinishFolders, because
    // writing the folder's contents would change them.
    if (!MakeItemFolders(root_, parts_, parts_.size())) {
      NotePackageWriteError(errno);
      Fail("Can not create folder : " + fullPath_);
      return kS_OK;
    }
    folders_.push_back(FolderFix{fullPath_, hasMode_, mode_, hasTime_, time_});
    return kS_OK;
  }
  // A file item needs every part but the last to exist as a folder.
  if (!MakeItemFolders(root_, parts_, parts_.size() - 1)) {
    NotePackageWriteError(errno);
    Fail("Can not create folder for : " + fullPath_);
    return kS_OK;
  }
  // An existing file or link is replaced (the link itself, never what it points to).
  const platform::PathInfo existing = platform::GetPathInfo(fullPath_);
  // A directory already at the path is left alone. Anything else is deleted first, so a link at
  // that path is replaced rather than written through.
  if (existing.exists) {
    if (existing.isDirectory) {
      Fail("Can not open output file : " + fullPath_);
      return kS_OK;
    }
    platform::DeleteFile(fullPath_);
  }
  // A link's data is its target path, so it is buffered in memory. The link is created in
  // FinishItem, after the target has been checked.
  if (hasMode_ && (mode_ & kModeTypeMask) == kModeLink) {
    kind_ = Kind::kLink;
    linkStream_.Assign(new MemoryOutStream(kMaxLinkTarget));
    *outStream = linkStream_.Get();
    // The stream handed out carries its own reference, so the library's release leaves the
    // member's reference intact.
    linkStream_->AddRef();
    return kS_OK;
  }
  // Only the data is written here; the archived mode is applied in FinishItem.
  if (!file_.CreateNoFollow(fullPath_, 0666)) {
    NotePackageWriteError(file_.LastError());
    Fail("Can not open output file : " + fullPath_);
    return kS_OK;
  }
  kind_ = Kind::kFile;
  fileStream_.Assign(new FileOutStream(&file_));
  *outStream = fileStream_.Get();
  fileStream_->AddRef();
  return kS_OK;
}

// kind_ is read and then cleared, so a later result that comes without a new OpenItem touches no
// file.
HRESULT ExtractCallback::FinishItem(int32_t result) {
  const Kind kind = kind_;
  kind_ = Kind::kNone;
  if (result != operation_result::kOK) {
    ++errors_;
    std::string text;
    switch (result) {
      case operation_result::kUnsupportedMethod: text = "Unsupported Method"; break;
      case operation_result::kDataError: text = encrypted_ ? "Data Error in encrypted file. Wrong password?" : "Data Error"; break;
      case operation_result::kCRCError: text = encrypted_ ? "CRC Failed in encrypted file. Wrong password?" : "CRC Failed"; break;
      case operation_result::kUnexpectedEnd: text = "Unexpected end of data"; break;
      case operation_result::kWrongPassword: text = "Wrong password"; break;
      default: text = "Error #" + std::to_string(result); break;
    }
    // Only data errors and wrong passwords report kItemDataError. A CRC failure in an encrypted
    // file only prints the hint.
    if (result == operation_result::kDataError || result == operation_result::kWrongPassword)
      alone::ReportResult(alone::kItemDataError);
    alone::PrintLine("ERROR: " + text + " : " + itemName_);
    // A broken file is not left behind as if it were whole.
    if (kind == Kind::kFile) {
      file_.Close();
      platform::DeleteFile(fullPath_);
    }
    fileStream_.Reset();
    linkStream_.Reset();
    return kS_OK;
  }
  if (kind == Kind::kFile) {
    NoteFailedWrite();
    bool ok = !fileStream_ || !fileStream_->Failed();
    // SetMode is tried even after a failed write. Type and special bits and the umask bits are
    // removed, so mode 0104755 with umask 022 sets 0755.
    if (hasMode_) ok = file_.SetMode(mode_ & 0777 & ~umask_) && ok;
    if (hasTime_) {
      int64_t seconds;
      uint32_t nanoseconds;
      FileTimeToUnix(time_, &seconds, &nanoseconds);
      // The time is set without checking the result, so a failed time change does not count as an
      // error.
      file_.SetModifiedTime(seconds, nanoseconds);
    }
    file_.Close();
    if (!ok) Fail("Can not set attributes : " + fullPath_);
  } else if (kind == Kind::kLink && linkStream_) {
    const std::string target = linkStream_->Bytes();
    // A target that would leave the extraction root is counted as an error and no link is created.
    if (!IsLinkTargetInside(parts_, target)) {
      Fail("Dangerous link path was ignored : " + itemName_ + " : " + target);
    } else if (!platform::CreateSymbolicLink(target, fullPath_)) {
      Fail("Can not create symbolic link : " + fullPath_);
    }
  }
  fileStream_.Reset();
  linkStream_.Reset();
  return kS_OK;
}

// Sorting by path length puts every folder before its parents, because a path inside a folder is
// longer than the folder's own path.
void ExtractCallback::FinishFolders() {
  std::sort(folders_.begin(), folders_.end(),
            [](const FolderFix& a, const FolderFix& b) { return a.path.size() > b.path.size(); });
  for (const FolderFix& fix : folders_) {
    // 0700 is always added, so the owner can still enter and write the folder whatever mode the
    // archive gives.
    if (fix.hasMode) platform::SetPathMode(fix.path, (fix.mode & 0777 & ~umask_) | 0700);
    if (fix.hasTime) {
      int64_t seconds;
      uint32_t nanoseconds;
      FileTimeToUnix(fix.time, &seconds, &nanoseconds);
      platform::SetPathModifiedTime(fix.path, seconds, nanoseconds);
    }
  }
}

}  // namespace

// Without a given password, the question is printed and reported on every request and an empty
// password is supplied. A given password, even an empty one, is converted to a wide string.
HRESULT PasswordSource::Get(BSTR* out) {
  *out = nullptr;
  if (!given_) {
    // No one can answer in the installer: the question is reported and an empty password used.
    alone::PrintLine("\nEnter password (will not be echoed):");
    alone::ReportResult(alone::kPasswordAsked);
  }
  *out = AllocString(WideFromUtf8(password_).c_str());
  return *out ? kS_OK : kE_OUTOFMEMORY;
}

void FileTimeToUnix(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds) {
  // The two 32-bit halves are joined into the 64-bit count of 100-ns steps.
  const uint64_t value = (static_cast<uint64_t>(time.high) << 32) | time.low;
  const int64_t since = static_cast<int64_t>(value) - static_cast<int64_t>(kFileTimeUnixEpoch);
  int64_t s = since / 10000000;
  int64_t rest = since % 10000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One second
  // is borrowed to bring it into range: -5 steps give -1 s and 999999500 ns.
  if (rest < 0) {
    rest += 10000000;
    --s;
  }
  *seconds = s;
  *nanoseconds = static_cast<uint32_t>(rest * 100);
}

FILETIME UnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  // The inverse of FileTimeToUnix at 100-ns resolution; nanoseconds below 100 are dropped.
  // Example: 1 s and 250 ns give 10000002 steps after the epoch.
  const uint64_t value = static_cast<uint64_t>(seconds * 10000000 + nanoseconds / 100) + kFileTimeUnixEpoch;
  return FILETIME{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

HRESULT SetDecoderMemoryBudget(IUnknown* handler, uint64_t bytes) {
  ComPtr<ISetProperties> setter;
  const HRESULT hr = handler->QueryInterface(kIID_ISetProperties, reinterpret_cast<void**>(setter.Receive()));
  // A QueryInterface that succeeds but returns a null object still counts as no interface.
  if (hr != kS_OK || !setter) return hr != kS_OK ? hr : kE_NOINTERFACE;
  const wchar_t* const names[] = {L"memuse"};
  PROPVARIANT values[1] = {};
  values[0].vt = kVT_UI8;
  values[0].uhVal = bytes;
  return setter->SetProperties(names, values, 1);
}

ExtractOutcome ExtractArchive(const ExtractOptions& options, alone::PercentPrinter* printer) {
  ExtractOutcome outcome;
  const LibraryFunctions* library = LoadLibraryFor(&outcome);
  if (!library) return outcome;
  platform::NativeFile archiveFile;
  if (!archiveFile.OpenRead(options.archivePath)) {
    alone::PrintLine("ERROR: Can not open the file as archive : " + options.archivePath);
    outcome.archiveError = true;
    return outcome;
  }
  std::string root = options.outputFolder.empty() ? std::string(".") : options.outputFolder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (!platform::IsDirectoryOrLinkToOne(root)) {
    // Create the chain of the output folder (it is the caller's path, so links in it are followed).
    for (size_t i = 1; i <= root.size(); ++i) {
      if (i == root.size() || root[i] == '/') platform::MakeDirectory(root.substr(0, i));
    }
  }

  ComPtr<IInArchive> archive;
  if (!Create7zHandler(library, kIID_IInArchive, &archive, &outcome)) return outcome;
  // Without the budget the extraction still works, only with 7-Zip's appetite.
  if (options.decoderMemoryBudget != 0 && SetDecoderMemoryBudget(archive.Get(), options.decoderMemoryBudget) != kS_OK)
    alone::PrintLine("WARNING: the decoder's memory budget was not taken");
  PasswordSource password(options.password, options.passwordGiven);
  ComPtr<FileInStream> in(new FileInStream(std::move(archiveFile)));
  ComPtr<OpenCallback> openCallback(new OpenCallback(&password));
  // A start limit of zero means the archive is looked for only at the start of the file.
  const uint64_t maxStart = 0;
  HRESULT hr = archive->Open(in.Get(), &maxStart, openCallback.Get());
  // Only out-of-memory and abort pass on as a result. Any other open failure, such as a file that
  // is not an archive, becomes archiveError.
  if (hr == kE_OUTOFMEMORY || hr == kE_ABORT) {
    outcome.result = hr;
    return outcome;
  }
  if (hr != kS_OK) {
    alone::PrintLine("ERROR: Can not open the file as archive : " + options.archivePath);
    outcome.archiveError = true;
    return outcome;
  }
  ComPtr<ExtractCallback> callback(new ExtractCallback(archive.Get(), root, &password, printer));
  // Passing no index list with a count of 0xFFFFFFFF asks for every item. The test flag 0 means a
  // real extraction.
  hr = archive->Extract(nullptr, 0xFFFFFFFFu, 0, callback.Get());
  // These run even when Extract failed. A refused write is noted, folders already made get their
  // modes and times, and the last progress reaches the host.
  callback->NoteFailedWrite();
  callback->FinishFolders();
  printer->Flush();
  archive->Close();
  outcome.itemErrors = callback->Errors();
  if (hr != kS_OK) {
    outcome.result = hr;
    outcome.message = "extraction failed";
    return outcome;
  }
  // Any item error marks the archive as an archive error, which Run reports as one archive with
  // errors.
  outcome.archiveError = outcome.itemErrors != 0;
  return outcome;
}

}  // namespace sevenzip
