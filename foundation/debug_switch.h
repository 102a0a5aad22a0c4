// The developer switches of the debug INI file in the Documents folder.
#pragma once

#include <string>

// The debug INI file's path ("TarvexDebugConfig.ini" in Documents); empty when there is no Documents folder.
std::wstring GetDebugConfigPath();
// Reads an integer switch; on only when its value is exactly 1. A missing file is off.
bool ReadDebugSwitch(const std::wstring& section, const std::wstring& key);
bool IsTestTokenFromCookies();
