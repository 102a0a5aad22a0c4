/*
 * Records Install presses: each press bumps a count and saves the auto-install switch; the answer
 * is always 0.
 */
#include "setup/install_press.h"

#include "setup/setup_flags.h"

int RecordingInstallPress::OnInstallPress(SetupDlg&) {
  ++presses;
  autoInstallAtLastPress = g_bAutoInstall;
  return 0;
}

std::unique_ptr<IInstallPress> MakeInstallPress() { return std::make_unique<RecordingInstallPress>(); }
