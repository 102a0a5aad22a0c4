// The texts of the system's own boxes (the buttons of its message boxes and the folder
// browser's caption and buttons) in the system's language, as a desktop shows them.
#pragma once

namespace platform::detail {

struct SystemBoxTexts {
  const wchar_t *ok, *cancel, *yes, *no, *browseForFolder;
};

// The texts in the language GetSystemDefaultLangID names; English for one the table lacks.
const SystemBoxTexts& CurrentSystemBoxTexts();

}  // namespace platform::detail
