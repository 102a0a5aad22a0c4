// Shortcuts in the known shortcut places, written as freedesktop launchers: a Windows
// "X.lnk" is "X.desktop" on disk.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Shortcut places.
enum ShortcutLocation : int {
  kShortcutQuickLaunch = 0,
  kShortcutTaskbar = 1,
  kShortcutPrograms = 2,
  kShortcutCommonPrograms = 3,
  kShortcutDesktop = 4,
  kShortcutGivenFolder = 5,  // CreateShortcutAt only: the folder passed as workDir
};

// The folder of a place (codes 0 to 4; any other code is the desktop); empty when it
// cannot be found. Nothing is created.
std::wstring GetShortcutFolder(int where);

// Writes folder/linkName.desktop, or without a link name the target's file name with its
// extension replaced (or ".desktop" appended when it has none). The icon is the target
// when none is given. hotkey and showCmd have no launcher equivalent. The folder is never
// created.
bool CreateShortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* linkName, const wchar_t* workDir,
                    uint16_t hotkey, const wchar_t* description, const wchar_t* iconPath, const wchar_t* arguments,
                    int showCmd);

// E_POINTER without target or link name; E_FAIL when the place's folder does not exist
// or the shortcut cannot be written. A sub-folder is created inside the place.
platform::HRESULT CreateShortcutAt(const wchar_t* target, const wchar_t* workDir, const wchar_t* linkName, int where,
                                   const wchar_t* subFolder, const wchar_t* description, const wchar_t* iconPath,
                                   const wchar_t* arguments);

// Places 0 to 3 as given, every other code the desktop. A name ending ".lnk" names the
// ".desktop" file. true when the folder exists (also when the file was not there).
bool DeleteShortcutFile(int where, const wchar_t* fileName);
bool DeleteShortcutFolder(int where, const wchar_t* name);
// The group in the user's and in the all-users programs; true.
bool DeleteProgramGroup(const wchar_t* name);
