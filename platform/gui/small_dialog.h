// A small modal window of the layer's own: a caption, a text, an optional edit field and
// a row of buttons. The system message box and the folder browser are built on it.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/window.h"

namespace platform::detail {

class SmallDialog {
 public:
  struct Button {
    int id;
    std::wstring text;
  };
  SmallDialog(std::wstring caption, std::wstring text, std::vector<Button> buttons, int enterId, int cancelId);
  // Creates the window hidden (with an edit field when asked); null on failure.
  HWND Create(HWND owner, bool withEdit);
  // Shows the window and runs its modal loop on the calling thread; the pressed id.
  int Run();
  HWND Window() const { return hwnd_; }
  HWND Edit() const { return edit_; }
  void Finish(int id);
  void Destroy();

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  int ButtonAt(int x, int y) const;
  RECT ButtonRect(size_t index) const;

  std::wstring caption_;
  std::wstring text_;
  std::vector<Button> buttons_;
  int enterId_;
  int cancelId_;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HWND edit_ = nullptr;
  int width_ = 380;
  int height_ = 170;
  int result_ = 0;
  bool done_ = false;
};

}  // namespace platform::detail
