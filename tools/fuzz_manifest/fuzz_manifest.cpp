// Feeds arbitrary text to the XML document parser and the download manifest loader behind
// it. Every outcome must be one of the loader's results with its error code; a manifest that
// loads is checked for the limits the engine relies on, and is never downloaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "download/download_types.h"
#include "download/downloader_curl.h"
#include "foundation/xml_parse.h"

namespace {

// Stops where a real download would start: no probe, no transfer, no thread.
class ManifestOnlyDownloader : public DownloaderCurl {
 public:
  int BeginDownload(DownloadCfg* cfg) override {
    began = true;
    loaded = *cfg;
    return 0;
  }
  int State() { return GetState(); }
  bool began = false;
  DownloadCfg loaded;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckLoaded(const DownloadCfg& cfg) {
  Check(cfg.fileSize > 0);
  const int64_t blocks = (static_cast<int64_t>(cfg.fileSize) + kBlockSize - 1) / kBlockSize;
  Check(static_cast<int64_t>(cfg.blockMd5s.size()) == blocks);
  for (const UrlCfg& url : cfg.urls) Check(url.url.size() <= kMaxUrlLength);
}

// The document's own readers on whatever tree the text made.
void ReadDocument(IXMLParse* doc) {
  std::vector<std::string> list;
  doc->GetListString("download.url", &list);
  std::vector<int> numbers;
  doc->GetListInt("download.hash", &numbers);
  ItemTable table;
  doc->GetItems("download", {{0, "value"}, {1, "size"}}, &table, "-");
  uint64_t wide = 0;
  doc->GetAttrUInt64("download.size", &wide);
  float real = 0;
  doc->GetAttrFloat("download.version", &real);
  IXMLParse* copy = doc->Clone();
  std::string text;
  Check(copy->GetAttrString("download.version", &text) == doc->GetAttrString("download.version", &text));
  delete copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // the loader stops at a NUL

  boost::shared_ptr<IXMLParse> doc;
  Check(CreateXMLParse(&doc) == 0 && doc);
  if (doc->LoadFromString(text.c_str(), static_cast<int>(text.size())) == 1) ReadDocument(doc.get());

  ManifestOnlyDownloader downloader;
  const int result = downloader.LoadConfigBuffer(text.c_str(), static_cast<int>(text.size()));
  const int error = downloader.GetErrorCode();
  const int state = downloader.State();
  if (result == 0) {
    Check(downloader.began && error == 0);
    CheckLoaded(downloader.loaded);
  } else if (result == kE_INVALIDARG) {
    Check(error == ConfigLoadError && state == kStateFailed && !downloader.began);
  } else if (result == kE_ABORT) {
    Check(!downloader.began);
    switch (error) {
      case NeedUpdateDownload:
      case ConfigLoadVersionError:
        Check(state == kStateNeedUpdate);
        break;
      case ConfigLoadFileSizeError:
      case ConfigLoadUrlSizeError:
      case ConfigLoadUrlError:
      case ConfigLoadHashSizeError:
      case ConfigLoadHashError:
        Check(state == kStateFailed);
        break;
      default:
        std::abort();
    }
  } else {
    std::abort();
  }
  Check(!downloader.IsRunning());
  return 0;
}
