// What the setup dialog tests share: one dialog procedure that hands the messages to the
// dialog under test, opening and closing its window, the resets of the dialog's global
// settings, fast timings, a message pump for the test thread, and a recorder of the boxes
// and pages the dialog shows.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/window.h"
#include "platform/shell.h"
#include "setup/dialog/countdown.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"

namespace setup_dlg_fixture {

// Nothing leaves the machine: the dialog's reports go nowhere and every one succeeds.
class SilentStats : public ISetupStats {
 public:
  bool SendOnline() override { return true; }
  bool SendInstallResult(ReportCloseInfo) override { return true; }
  int GetTokenFromCookies(const std::string&) override { return 0; }
  std::string GetCachedWebToken() override { return ""; }
};

// The dialog under test; null between tests.
inline SetupDlg* g_dialog = nullptr;

inline platform::INT_PTR Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam) {
  return g_dialog ? g_dialog->DialogProc(hwnd, message, wParam, lParam) : 0;
}

// Creates the setup dialog's window (template 130) for dialog; null when it failed.
inline platform::HWND OpenDialogWindow(SetupDlg* dialog) {
  g_dialog = dialog;
  return platform::CreateDialogParamW(nullptr, platform::MAKEINTRESOURCEW(130), nullptr, Proc, 0);
}

// Destroys the window if it is still there and forgets the dialog under test.
inline void CloseDialogWindow(platform::HWND hwnd) {
  if (hwnd && platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
  g_dialog = nullptr;
}

// Texts, countdown, flags and the close way back to their starting values.
inline void ResetDialogGlobals() {
  ResetUiTextForTesting();
  ResetCountdownForTesting();
  ResetSetupFlagsForTesting();
  SetCloseWay("");
}

// Timings short enough for tests; the countdown ticks only by hand.
inline SetupDlgTuning FastTuning(int postCheckPollMs, int paintMs) {
  SetupDlgTuning tuning;
  tuning.closeWaitMs = 1;
  tuning.postCheckPollMs = postCheckPollMs;
  tuning.reportPauseMs = 1;
  tuning.paintWorkingMs = paintMs;
  tuning.paintIdleMs = paintMs;
  tuning.countdownTickMs = 1000 * 60;
  return tuning;
}

// Serves the test thread's messages (timers included) until done or the time is up.
inline bool Pump(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    platform::MSG msg;
    while (platform::PeekMessageW(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessageW(&msg);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Records the pages the dialog opens and the boxes it shows while it lives, answering system
// boxes with OK and, when asked to, skinned boxes with their first button.
class RecordedAnswers {
 public:
  explicit RecordedAnswers(bool answerSkinBoxes) : answersSkinBoxes_(answerSkinBoxes) {
    platform::SetUrlOpener([this](const std::string& url) {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.push_back(url);
      return true;
    });
    platform::SetMessageBoxAnswer([this](platform::HWND, const std::wstring& text, const std::wstring&, platform::UINT) {
      std::lock_guard<std::mutex> lock(mutex_);
      systemBoxes_.push_back(text);
      return platform::IDOK;
    });
    if (answersSkinBoxes_) {
      SetSkinBoxAnswer([this](platform::HWND, const std::wstring&, const std::wstring& text, const std::wstring&,
                              const std::wstring&) {
        std::lock_guard<std::mutex> lock(mutex_);
        skinBoxes_.push_back(text);
        return kBoxFirstButton;
      });
    }
  }
  ~RecordedAnswers() {
    platform::SetUrlOpener(nullptr);
    platform::SetMessageBoxAnswer(nullptr);
    if (answersSkinBoxes_) SetSkinBoxAnswer(nullptr);
  }
  RecordedAnswers(const RecordedAnswers&) = delete;
  RecordedAnswers& operator=(const RecordedAnswers&) = delete;

  std::vector<std::string> Opened() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  std::vector<std::wstring> SkinBoxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return skinBoxes_;
  }
  std::vector<std::wstring> SystemBoxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return systemBoxes_;
  }

 private:
  const bool answersSkinBoxes_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::wstring> skinBoxes_, systemBoxes_;
};

}  // namespace setup_dlg_fixture
