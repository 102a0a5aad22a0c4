// Names, keys and types fold as ASCII whatever the locale. Under a Turkish character type the
// C library lowers 'I' to itself (bytes) or to a dotless 'ı' (wide), so a fold of its own
// would miss: a profile's sections and keys, resource types and window class names must
// still match in any case.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/window.h"
#include "platform/resources.h"
#include "tests/support/private_locale.h"
#include "tests/support/skip_for_want_of.h"

namespace {

platform::LRESULT PlainProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  return platform::DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(AsciiCaseTest, NamesKeysAndTypesMatchInAnyCaseUnderATurkishLocale) {
  PrivateLocale turkish("tr_TR.UTF-8");
  if (!turkish.Ok()) return SkipForWantOf(turkish.Error());
  ASSERT_NE(std::towlower(L'I'), static_cast<wint_t>(L'i')) << "not a Turkish character type";

  // A profile that writes its section and keys in capitals.
  const std::string folder = platform::CreateUniqueTempFolder("", "lumenix-ascii-");
  ASSERT_FALSE(folder.empty());
  const std::string ini = folder + "/setup.ini";
  ASSERT_TRUE(platform::ReplaceFileContents(ini, "[INFO]\nVERSION=2.4\nLIMIT=7\n", 0644, false));
  EXPECT_EQ(platform::GetPrivateProfileString("info", "version", "none", ini), "2.4");
  EXPECT_EQ(platform::GetPrivateProfileInt("Info", "limit", 0, ini), 7);
  platform::DeleteTree(folder);

  // Resource types, compiled in and overridden.
  const unsigned char *upper = nullptr, *lower = nullptr;
  size_t size = 0;
  ASSERT_TRUE(platform::FindResourceData("STRING", 103, &upper, &size));
  EXPECT_TRUE(platform::FindResourceData("string", 103, &lower, &size));
  EXPECT_EQ(lower, upper);
  platform::OverrideResource("ICON", 9999, "icon bytes");
  ASSERT_TRUE(platform::FindResourceData("icon", 9999, &lower, &size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lower), size), "icon bytes");
  platform::ClearResourceOverrides();

  // Window classes, the layer's own and one registered.
  ASSERT_TRUE(platform::SelectWindowBackend(platform::WindowBackend::Memory));
  ASSERT_TRUE(platform::RegisterWindowClass(L"LumenixINFO", PlainProc));
  for (const wchar_t* name : {L"EDIT", L"lumenixinfo"}) {
    platform::HWND hwnd = platform::CreateWindowExW(0, name, L"", platform::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                                    nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr) << "class " << platform::WideToMultiByte(platform::CP_UTF8, name);
    if (hwnd) platform::DestroyWindow(hwnd);
  }
}

}  // namespace
