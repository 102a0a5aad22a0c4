/*
 * Reads on/off developer switches from an INI file under Documents. Finding the path can create
 * the Documents folder, because GetDocumentsFolder makes it. An absent key reads as the default 0,
 * which is off.
 */
#include "foundation/debug_switch.h"

#include "foundation/folders.h"
#include "platform/codepage.h"
#include "platform/file.h"

std::wstring GetDebugConfigPath() { return GetDocumentsPath(L"", L"TarvexDebugConfig.ini", false); }

bool ReadDebugSwitch(const std::wstring& section, const std::wstring& key) {
  const std::wstring path = GetDebugConfigPath();
  const std::string native = platform::ToNativePath(path);
  if (path.empty() || !platform::PathExists(native)) return false;
  return platform::GetPrivateProfileInt(platform::ToNativePath(section), platform::ToNativePath(key), 0, native) == 1;
}

bool IsTestTokenFromCookies() { return ReadDebugSwitch(L"root", L"test_token_from_cookies"); }
