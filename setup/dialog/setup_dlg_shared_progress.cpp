// The unpack progress written for another process into a shared-memory object it made.
#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "setup/dialog/setup_dlg.h"

bool SetupDlg::OpenSharedMemory(const std::wstring& name) {
  WriteLog("Create Shared Memory fail! -- %s \n", WideStringToOem(name).c_str());
  // Opening the named object through m_sharedView is the only way to return true; on failure, the
  // view's failure kind picks which of the two log lines carries its error code.
  if (m_sharedView.Open(WideStringToUtf8(name))) return true;
  if (m_sharedView.GetFailure() == platform::SharedMemoryView::Failure::kOpen) {
    WriteLog("Create Shared Memory fail! ---1 %d \n", m_sharedView.GetError());
  } else {
    WriteLog("Create Shared Memory fail! ---2 %d \n", m_sharedView.GetError());
  }
  return false;
}

// Writes the text together with its terminating null, text.size() + 1 bytes, so an empty string
// still writes one zero byte.
void SetupDlg::WriteSharedProgress(const std::string& text) { m_sharedView.Write(text.c_str(), text.size() + 1); }
