// The texts of the system's own boxes (the buttons of its message boxes, the folder
// browser's caption and buttons and its word for a folder that is not there) in the system's
// language, as a desktop shows them.
#pragma once

namespace platform::detail {

struct SystemBoxTexts {
  const wchar_t *ok, *cancel, *yes, *no, *browseForFolder;
  const wchar_t* noSuchFolder;  // a sentence shown below the path
};

// The texts in the language GetSystemDefaultLangID names; English for one the table lacks.
const SystemBoxTexts& CurrentSystemBoxTexts();

}  // namespace platform::detail
