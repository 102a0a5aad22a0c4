// The setup record the report tests start from: the identity values every suite shares,
// and the texts each suite checks in its own documents.
#pragma once

#include <string>
#include <utility>

#include "reporting/report_records.h"

struct SampleSetupTexts {
  std::string version;
  std::string logPath;
  std::string clientId;
  std::string productName;
  std::string installType;
};

// A 64-bit product on a 64-bit system, not silent.
inline ReportSetupInfo SampleReportSetup(SampleSetupTexts texts) {
  ReportSetupInfo s;
  s.uuid = "0123456789ABCDEF0123456789ABCDEF";
  s.appId = "lumenix";
  s.option = "opt";
  s.source = "src";
  s.version = std::move(texts.version);
  s.logPath = std::move(texts.logPath);
  s.domain = "tarvex.example";
  s.clientId = std::move(texts.clientId);
  s.productName = std::move(texts.productName);
  s.productIs64Bit = true;
  s.systemIs64Bit = true;
  s.installType = std::move(texts.installType);
  return s;
}
