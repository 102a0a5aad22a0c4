// The folder browser's box: a small dialog with the folder list and, below it, the path
// field that follows the list's selection and can be typed into.
#pragma once

#include <optional>
#include <string>

#include "platform/gui/folder_list.h"
#include "platform/gui/small_dialog.h"

namespace platform::detail {

class FolderBrowserDialog : public SmallDialog {
 public:
  explicit FolderBrowserDialog(std::wstring prompt);
  ~FolderBrowserDialog() override;

  // Creates the box hidden; it shows the preselected folder, else the home folder.
  HWND Create(HWND owner);
  // The folder BFFM_SETSELECTIONW preselected, as given; empty when none was.
  const std::wstring& Preselected() const { return preselected_; }
  // Runs the box: the folder in the path field on OK (a relative one taken inside the folder
  // listed), nothing on Cancel. OK on a path that names no folder says so in a message box
  // and leaves the box up.
  std::optional<std::wstring> Ask();

 protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool OnKey(const MSG& msg) override;
  bool MayFinish(int id) override;

 private:
  // The path in the field, a relative one inside the folder listed; empty when it is.
  std::wstring Typed() const;

  FolderList list_;
  HWND path_ = nullptr;
  std::wstring preselected_;
};

}  // namespace platform::detail
