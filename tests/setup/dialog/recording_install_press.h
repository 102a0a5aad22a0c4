// A stand-in for the install flow behind the Install button: counts the presses and starts
// nothing.
#pragma once

#include "setup/dialog/install_press.h"
#include "setup/product/setup_flags.h"

class RecordingInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg&) override {
    ++presses;
    autoInstallAtLastPress = g_bAutoInstall;
    return 0;
  }
  int presses = 0;
  bool autoInstallAtLastPress = false;
};
