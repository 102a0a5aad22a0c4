// The version text resource ("2.4.1.8 official (03/02/2024)") that the dialog shows in its
// top-left corner and whose first word is the installer's version.
#pragma once

#include <string>

struct SetupInfo;

// Reads text resource 504 (64-bit package) or 503: version = the first word, label = the
// text with "official" in the UI language (narrow), and the third word without its
// parentheses into the block's build-date field when it is a dd/mm/yyyy date (an empty
// date otherwise). False when the resource is missing or 5 bytes or shorter.
bool ReadVersionTextInto(bool package64, SetupInfo* info, std::string* version, std::string* label);

// Whether text is a dd/mm/yyyy date.
bool IsBuildDateText(const std::string& text);
