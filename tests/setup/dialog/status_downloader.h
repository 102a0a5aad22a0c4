// Stand-in downloaders for the dialog's tests.
#pragma once

#include <string>
#include <vector>

#include "download/downloader.h"

// A downloader that does nothing and answers every question with nothing: the stand-ins of
// the dialog's tests override only what they script.
class NullDownloader : public IDownloader {
 public:
  int StartFromBuffer(const char*, int, std::string) override { return 0; }
  int StartFromUrl(std::string, std::string) override { return 0; }
  int LoadConfigFile(std::wstring, std::string) override { return 0; }
  int BeginDownload(DownloadCfg*) override { return 0; }
  int Stop() override { return 0; }
  bool IsRunning() override { return false; }
  int SetCallback(ProgressCallback) override { return 0; }
  int GetStatus(DownloadStatus*) override { return 0; }
  int GetState() override { return 0; }
  void SetProxy(const ProxyCfg&) override {}
  void SetTargetRoot(std::string) override {}
  bool IsUsingBackup() override { return false; }
  int GetErrorCode() override { return 0; }
  std::string GetErrorName() override { return ""; }
  std::string GetLastFailLink() override { return ""; }
  std::string GetRepairLink() override { return ""; }
  int GetCurlError() override { return 0; }
  std::vector<UrlCfg> GetAllUrls() override { return {}; }
  std::vector<UrlCfg> GetUsedUrls() override { return {}; }
  double GetBackupKiB() override { return 0.0; }
  std::vector<DomainSizeInfo> GetDomainSizes() override { return {}; }
  std::vector<BackupSwitchInfo> GetBackupSwitches() override { return {}; }
};

// A downloader that only answers its status as the test sets it: counts and items.
class StatusDownloader : public NullDownloader {
 public:
  bool IsRunning() override { return true; }
  int GetStatus(DownloadStatus* status) override {
    *status = this->status;
    return 0;
  }
  DownloadStatus status;
};
