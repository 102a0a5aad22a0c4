// Classifies the machine before anything is installed: a new install, a reinstall (an
// earlier attempt left files in Documents) or an overwrite of an existing install.
#pragma once

#include <string>

enum InstallType { kInstallNew = 0, kInstallReinstall = 1, kInstallOverwrite = 2 };

// The "InstallLocation" of the Uninstall entry productName (+ " (x64)" when x64); empty
// when there is none.
std::string GetProductInstallLocation(std::string productName, bool x64);

// 0 new, 1 reinstall, 2 overwrite.
int DetectInstallType();

// "overwrite", "reinstall" or "new" as the statistics name the type.
const char* InstallTypeName(int type);
