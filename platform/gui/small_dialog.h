// A small modal window of the layer's own: a caption band, a text, room for the caller's
// controls and a row of buttons. The system message box and the folder browser are built on
// it. The text and the buttons are child windows, so a click works as on any control and a
// test finds them by id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace platform::detail {

class SmallDialog {
 public:
  struct Button {
    int id;
    std::wstring text;
  };
  SmallDialog(std::wstring caption, std::wstring text, std::vector<Button> buttons, int enterId, int cancelId);
  // The picture left of the text: none, or the error sign (a red disc with a white cross).
  enum class Icon { None, Error };
  void SetIcon(Icon icon) { icon_ = icon; }  // before Create
  virtual ~SmallDialog();
  SmallDialog(const SmallDialog&) = delete;
  SmallDialog& operator=(const SmallDialog&) = delete;

  // Creates the window hidden, width pixels wide and as tall as its text needs, with
  // contentHeight pixels of room for the caller's controls between the text and the
  // buttons; the text is a child of id textId. Null on failure.
  HWND Create(HWND owner, int width = 380, int contentHeight = 0, int textId = 0);
  // The room for the caller's controls, in client coordinates.
  RECT ContentRect() const;
  // A visible child control in the box's font (rect in client coordinates); null on failure.
  HWND AddControl(const wchar_t* className, DWORD style, const RECT& rect, int id);
  HFONT Font() const { return font_; }
  // Shows the window with focus on the given part (null: the window) and runs its modal
  // loop on the calling thread until a button, Enter, Escape or a close ends it; the id.
  // Tab and Shift+Tab move the focus through the parts; Enter is the focused button, else
  // enterId. The owner takes no input meanwhile, and a pointer capture held elsewhere ends,
  // since the box may open from a press's handler; it gets the focus back at the end. For the
  // window manager the box is a dialog, modal for its owner (see DialogBoxParamW).
  // Tab into an edit part selects its whole text.
  int Run(HWND focus = nullptr);
  HWND Window() const { return hwnd_; }
  void Finish(int id);
  void Destroy();

 protected:
  // The box's own messages first; true when taken, with the result in *result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A key pressed in the box (msg.hwnd is the part with the focus), before Escape and Enter
  // end the box; true when taken.
  virtual bool OnKey(const MSG& msg);
  // Whether the box may end with this id now; a box that refuses tells the user why itself.
  virtual bool MayFinish(int id);

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT TextProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();
  bool Holds(HWND hwnd) const;  // the box or one of its parts
  std::optional<int> FocusedButton() const;  // the id of the box's button that has the focus

  void PaintIcon(HDC dc);

  std::wstring caption_;
  std::wstring text_;
  Icon icon_ = Icon::None;
  std::vector<Button> buttons_;
  int enterId_;
  int cancelId_;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  std::vector<HWND> parts_;  // drawn over the box's face after it paints
  int width_ = 380;
  int height_ = 170;
  RECT content_{};
  int result_ = 0;
  bool done_ = false;
};

}  // namespace platform::detail
