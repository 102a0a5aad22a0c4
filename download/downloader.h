// The download engine as the rest of the system sees it.
#pragma once

#include <string>
#include <vector>

#include "download/download_types.h"
#include "foundation/progress_callback.h"

class IDownloader {
 public:
  virtual ~IDownloader() = default;
  virtual int StartFromBuffer(const char* text, int length, std::string localPath) = 0;
  virtual int StartFromUrl(std::string url, std::string localPath) = 0;
  virtual int LoadConfigFile(std::wstring path, std::string localPath) = 0;
  virtual int BeginDownload(DownloadCfg* cfg) = 0;
  virtual int Stop() = 0;
  virtual bool IsRunning() = 0;
  virtual int SetCallback(ProgressCallback callback) = 0;
  virtual int GetStatus(DownloadStatus* status) = 0;
  virtual int GetState() = 0;
  virtual void SetProxy(const ProxyCfg& proxy) = 0;
  // Before a start: the folder the target lies below. The folders between it and the target are
  // the downloader's own: made when missing, and never reached through a link (the folder itself
  // may be one). Empty, as by default: the target path is taken as it is.
  virtual void SetTargetRoot(std::string folder) = 0;
  virtual bool IsUsingBackup() = 0;
  virtual int GetErrorCode() = 0;
  virtual std::string GetErrorName() = 0;
  virtual std::string GetLastFailLink() = 0;
  virtual std::string GetRepairLink() = 0;
  virtual int GetCurlError() = 0;
  virtual std::vector<UrlCfg> GetAllUrls() = 0;
  virtual std::vector<UrlCfg> GetUsedUrls() = 0;
  virtual double GetBackupKiB() = 0;
  virtual std::vector<DomainSizeInfo> GetDomainSizes() = 0;
  virtual std::vector<BackupSwitchInfo> GetBackupSwitches() = 0;
};

// Makes a downloader into *out; true when out and the object are both set.
bool CreateDownloader(IDownloader** out);
// Deletes the downloader on a thread of its own (its destructor waits for its threads); 1.
int ReleaseDownloaderAsync(IDownloader* downloader);
