#include "setup/dialog/install_press.h"

#include "setup/product/setup_flags.h"

int RecordingInstallPress::OnInstallPress(SetupDlg&) {
  ++presses;
  autoInstallAtLastPress = g_bAutoInstall;
  return 0;
}

// None: the install flow itself takes the press; tests put a recording one in its place.
std::unique_ptr<IInstallPress> MakeInstallPress() { return nullptr; }
