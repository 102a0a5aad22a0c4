/*
 * PackArchive gathers each source into a flat list of items with AddTree, sorts the list by name
 * and drops repeated names, then has a 7z handler write the whole list into archivePath + ".tmp"
 * before renaming it over archivePath. UpdateCallback serves the handler by index into that sorted
 * list: the name, type, size, attributes and time of each item, and a stream for its data. The
 * callback holds a pointer to the list, so the list must stay unchanged and alive until
 * UpdateItems returns. Unreadable sources and files add to outcome.errors without stopping the
 * run.
 */
#include "package/archive_packer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "foundation/text_conversion.h"
#include "package/archive_extractor.h"
#include "package/printed_progress.h"
#include "package/sevenzip_handler.h"
#include "package/sevenzip_library.h"
#include "package/sevenzip_streams.h"
#include "platform/file.h"

namespace sevenzip {
namespace {

struct PackItem {
  std::string name;  // "/" separated, relative
  std::string path;  // native
  platform::PathInfo info;
  std::string linkTarget;
};

// Walks one path depth first, appending it and everything below it. An empty name packs only the
// contents: the root itself is not added and children take their bare names. Every failure prints
// a warning or counts an error and returns false, but callers ignore the result and a failing
// child never stops its siblings.
bool AddTree(const std::string& path, const std::string& name, std::vector<PackItem>* items, unsigned* errors) {
  PackItem item{name, path, platform::GetPathInfo(path), {}};
  if (!item.info.exists) {
    alone::PrintLine("WARNING: No more files : " + path);
    ++*errors;
    return false;
  }
  if (item.info.isLink && !platform::ReadSymbolicLink(path, &item.linkTarget)) {
    ++*errors;
    return false;
  }
  const bool folder = item.info.isDirectory;
  // The folder is added before it is listed, so it stays in the archive even when its listing
  // fails below.
  if (!name.empty()) items->push_back(item);
  if (!folder) return true;
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(path, &entries)) {
    alone::PrintLine("WARNING: cannot read folder : " + path);
    ++*errors;
    return false;
  }
  for (const auto& entry : entries) {
    // Names nest with "/": under name "" an entry "a" becomes "a", under "src" it becomes "src/a".
    AddTree(path + "/" + entry.name, name.empty() ? entry.name : name + "/" + entry.name, items, errors);
  }
  return true;
}

void SetBool(PROPVARIANT* value, bool flag) {
  value->vt = kVT_BOOL;
  value->boolVal = flag ? kVARIANT_TRUE : kVARIANT_FALSE;
}

// Every index is offered as a new item with new data and properties, and no item from an existing
// archive is referenced (0xFFFFFFFF).
class UpdateCallback final : public PrintedProgress<IArchiveUpdateCallback>, public ICryptoGetTextPassword2 {
 public:
  UpdateCallback(const std::vector<PackItem>* items, const std::string& password, alone::PercentPrinter* printer)
      : PrintedProgress(printer), items_(items), password_(password) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return QueryCallbackInterface<IArchiveUpdateCallback, ICryptoGetTextPassword2>(
        this, iid, object, {&kIID_IUnknown, &kIID_IProgress, &kIID_IArchiveUpdateCallback},
        kIID_ICryptoGetTextPassword2);
  }
  LUMENIX_COM_REFCOUNT

  HRESULT GetUpdateItemInfo(uint32_t, int32_t* newData, int32_t* newProps, uint32_t* indexInArchive) override {
    if (newData) *newData = 1;
    if (newProps) *newProps = 1;
    if (indexInArchive) *indexInArchive = 0xFFFFFFFFu;
    return kS_OK;
  }
  HRESULT GetProperty(uint32_t index, PROPID id, PROPVARIANT* value) override {
    return Guarded([&] { return ItemProperty(index, id, value); });
  }
  HRESULT GetStream(uint32_t index, ISequentialInStream** inStream) override {
    *inStream = nullptr;
    return Guarded([&] { return OpenItem(index, inStream); });
  }
  HRESULT ItemProperty(uint32_t index, PROPID id, PROPVARIANT* value) {
    ClearVariant(value);
    if (index >= items_->size()) return kE_INVALIDARG;
    const PackItem& item = (*items_)[index];
    switch (id) {
      case kpidPath:
        value->vt = kVT_BSTR;
        value->bstrVal = AllocString(Utf8StringToWide(item.name).c_str());
        if (!value->bstrVal) {
          value->vt = kVT_EMPTY;
          return kE_OUTOFMEMORY;
        }
        break;
      case kpidIsDir: SetBool(value, item.info.isDirectory); break;
      case kpidIsAnti: SetBool(value, false); break;
      case kpidSize:
        value->vt = kVT_UI8;
        // A link's size is the length of its target text, which is exactly what OpenItem streams
        // for it.
        value->uhVal = item.info.isLink ? item.linkTarget.size() : item.info.isDirectory ? 0 : item.info.size;
        break;
      case kpidAttrib: {
        // Example: mode 0100644 gives (0x81A4 << 16) plus the Unix-extension flag, and owner write
        // bit 0200 is set, so it is not marked read-only.
        uint32_t attrib = kFileAttributeUnixExtension | ((item.info.mode & 0xFFFFu) << 16);
        if (item.info.isDirectory) attrib |= kFileAttributeDirectory;
        if (!(item.info.mode & 0200)) attrib |= kFileAttributeReadOnly;
        value->vt = kVT_UI4;
        value->ulVal = attrib;
        break;
      }
      case kpidMTime:
        value->vt = kVT_FILETIME;
        value->filetime = UnixToFileTime(item.info.modifiedSeconds, item.info.modifiedNanoseconds);
        break;
      default: break;
    }
    return kS_OK;
  }
  HRESULT OpenItem(uint32_t index, ISequentialInStream** inStream) {
    if (index >= items_->size()) return kE_INVALIDARG;
    const PackItem& item = (*items_)[index];
    // A folder has no data; GetStream has already set the stream to null.
    if (item.info.isDirectory) return kS_OK;
    if (item.info.isLink) {
      *inStream = new MemoryInStream(item.linkTarget);
      (*inStream)->AddRef();
      return kS_OK;
    }
    platform::NativeFile file;
    if (!file.OpenRead(item.path)) {
      alone::PrintLine("WARNING: cannot open file : " + item.path);
      ++errors_;
      return kS_FALSE;  // skips the item
    }
    *inStream = new FileInStream(std::move(file));
    (*inStream)->AddRef();
    return kS_OK;
  }
  HRESULT SetOperationResult(int32_t) override { return kS_OK; }
  HRESULT CryptoGetTextPassword2(int32_t* defined, BSTR* password) override {
    return Guarded([&] { return Password(defined, password); });
  }
  HRESULT Password(int32_t* defined, BSTR* password) {
    *defined = password_.empty() ? 0 : 1;
    *password = AllocString(Utf8StringToWide(password_).c_str());
    return *password ? kS_OK : kE_OUTOFMEMORY;
  }
  unsigned Errors() const { return errors_; }

 private:
  // A private destructor keeps the object off the stack and away from a direct delete, so only the
  // reference count ends its life.
  ~UpdateCallback() = default;
  RefCount refs_;
  const std::vector<PackItem>* items_;
  std::string password_;
  unsigned errors_ = 0;
};

// Digits only; "-1", "+5" and "" all fail.
bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// With no handler that takes properties, this returns E_NOTIMPL, which PackArchive reports as an
// unsupported property.
HRESULT ApplyProperties(IOutArchive* archive, const PackOptions& options) {
  if (options.properties.empty()) return kS_OK;
  ComPtr<ISetProperties> setter;
  if (archive->QueryInterface(kIID_ISetProperties, reinterpret_cast<void**>(setter.Receive())) != kS_OK || !setter)
    return kE_NOTIMPL;
  std::vector<std::wstring> names;
  std::vector<PROPVARIANT> values(options.properties.size());
  for (size_t i = 0; i < options.properties.size(); ++i) {
    const auto& [name, text] = options.properties[i];
    names.push_back(Utf8StringToWide(name));
    PROPVARIANT& value = values[i];
    value = PROPVARIANT{};
    if (text.empty()) {
      value.vt = kVT_EMPTY;
    } else if (IsNumber(text) && text.size() < 10) {
      value.vt = kVT_UI4;
      value.ulVal = static_cast<uint32_t>(std::stoul(text));
    } else {
      value.vt = kVT_BSTR;
      value.bstrVal = AllocString(Utf8StringToWide(text).c_str());
    }
  }
  // The pointers are taken only after names is complete, since a push_back that grows the vector
  // could move the strings they point into.
  std::vector<const wchar_t*> namePointers;
  for (const auto& name : names) namePointers.push_back(name.c_str());
  const HRESULT hr = setter->SetProperties(namePointers.data(), values.data(), static_cast<uint32_t>(values.size()));
  for (PROPVARIANT& value : values) ClearVariant(&value);
  return hr;
}

}  // namespace

PackOutcome PackArchive(const PackOptions& options, alone::PercentPrinter* printer) {
  PackOutcome outcome;
  const LibraryFunctions* library = LoadLibraryFor(&outcome);
  if (!library) return outcome;
  std::vector<PackItem> items;
  for (const std::string& source : options.sources) {
    if (source.size() >= 2 && source.compare(source.size() - 2, 2, "/*") == 0) {
      AddTree(source.substr(0, source.size() - 2), "", &items, &outcome.errors);
    } else {
      std::string path = source;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      const size_t slash = path.find_last_of('/');
      AddTree(path, slash == std::string::npos ? path : path.substr(slash + 1), &items, &outcome.errors);
    }
  }
  // std::sort is not stable, so when two sources yield the same name, which of them survives
  // unique is not set by source order.
  std::sort(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) { return a.name < b.name; });
  items.erase(std::unique(items.begin(), items.end(), [](const PackItem& a, const PackItem& b) { return a.name == b.name; }),
              items.end());

  ComPtr<IOutArchive> archive;
  if (!Create7zHandler(library, kIID_IOutArchive, &archive, &outcome)) return outcome;
  HRESULT hr = ApplyProperties(archive.Get(), options);
  if (hr != kS_OK) {
    outcome.result = hr;
    outcome.message = "unsupported archive property";
    return outcome;
  }
  const std::string temporary = options.archivePath + ".tmp";
  // Any leftover temporary file from an earlier run is removed before creating it again.
  platform::DeleteFile(temporary);
  platform::NativeFile out;
  if (!out.CreateNoFollow(temporary, 0666)) {
    outcome.result = HresultFromFileError(out.LastError());
    outcome.message = "can not open output file " + temporary;
    return outcome;
  }
  // The stream keeps the address of out; out is declared first, so it is destroyed after the
  // stream.
  ComPtr<FileOutStream> stream(new FileOutStream(&out));
  ComPtr<UpdateCallback> callback(new UpdateCallback(&items, options.password, printer));
  hr = archive->UpdateItems(stream.Get(), static_cast<uint32_t>(items.size()), callback.Get());
  printer->Flush();
  // Files the callback could not open are counted even when the update fails.
  outcome.errors += callback->Errors();
  out.Close();
  // On failure the final archive path is never touched; only the temporary file goes.
  if (hr != kS_OK) {
    platform::DeleteFile(temporary);
    outcome.result = hr;
    outcome.message = "the archive could not be written";
    return outcome;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, options.archivePath, ec);
  if (ec) {
    platform::DeleteFile(temporary);
    outcome.result = HresultFromFileError(ec.value());
    outcome.message = "can not rename " + temporary;
  }
  return outcome;
}

}  // namespace sevenzip
