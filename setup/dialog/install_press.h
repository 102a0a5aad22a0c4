// What the Install button starts. The dialog stops the countdown and logs the press; the
// install flow takes it from there.
#pragma once

#include <memory>

class SetupDlg;

class IInstallPress {
 public:
  virtual ~IInstallPress() = default;
  // The press in the dialog's current state; the result of the last call made.
  virtual int OnInstallPress(SetupDlg& dialog) = 0;
};

// Counts the presses and starts nothing.
class RecordingInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg& dialog) override;
  int presses = 0;
  bool autoInstallAtLastPress = false;
};

std::unique_ptr<IInstallPress> MakeInstallPress();
