// What the Install button starts. The dialog stops the countdown and logs the press; the
// install flow takes it from there unless a stand-in takes the press (tests).
#pragma once

class SetupDlg;

class IInstallPress {
 public:
  virtual ~IInstallPress() = default;
  // The press in the dialog's current state; the result of the last call made.
  virtual int OnInstallPress(SetupDlg& dialog) = 0;
};
