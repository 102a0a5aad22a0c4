// The folder browser's list: the sub-folders of one folder (links to folders too), sorted
// by name, after a first row ".." for the folder above (none at "/"). A click selects a row;
// a double-click or Enter goes into its folder; Up, Down, Home and End move, Page Up and Page
// Down move by a page, and each brings the selection into view, also one it leaves as it is.
// A folder that cannot be read is greyed and cannot be gone into; one
// that is gone when entered gives its nearest folder still there. With more rows than it
// shows, a scroll bar at its right edge: the wheel scrolls three rows a notch, a click on the
// track a page, and the thumb, as tall as the share of the rows shown, drags (holding the
// pointer until the button comes up). A name wider than the list ends with an ellipsis. Each
// change of the selection or of the folder reaches the parent as WM_COMMAND with
// LBN_SELCHANGE. It answers LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, LB_GETCURSEL,
// LB_GETTOPINDEX and LB_GETITEMRECT. Used on its window's thread only.
// A typed letter goes to the next folder whose name starts with it (letters typed one soon
// after another make one name: input_timing.h), and the track held pages on to the pointer.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/scroll_bar.h"
#include "platform/gui/window.h"

namespace platform::detail {

class FolderList {
 public:
  FolderList() = default;
  FolderList(const FolderList&) = delete;
  FolderList& operator=(const FolderList&) = delete;

  HWND Create(HWND parent, const RECT& rect, int id, HFONT font);
  HWND Window() const { return hwnd_; }
  // Lists a folder (native path), with the row of the sub-folder named select selected
  // (none when empty or absent).
  void Open(const std::string& folder, std::string select);
  // Lists the folder that holds path, with path's own row selected; for a path that is not
  // a folder, the nearest folder above it, with nothing selected.
  void ShowPath(const std::string& path);
  // The folder of the selected row (for "..", the folder above); the listed folder when no
  // row is selected.
  std::string SelectedPath() const;
  const std::string& Folder() const { return folder_; }

 private:
  struct Row {
    std::wstring label;
    std::string path;
    bool up = false;  // the folder above
    bool readable = true;
  };
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Select(int row);
  void Reveal();
  void Notify();
  void Move(WPARAM key);
  void Jump(wchar_t typed);
  void EnterSelected();
  int VisibleRows() const;
  int RowAt(int y) const;
  RECT RowRect(int row) const;
  // Tells the scroll bar the rows there are and the room they have.
  void FitBar();
  void Paint();

  HWND hwnd_ = nullptr;
  int id_ = 0;
  HFONT font_ = nullptr;
  int rowHeight_ = 18;
  std::string folder_;
  std::vector<Row> rows_;
  int selected_ = -1;
  bool focused_ = false;
  std::wstring typed_;   // the name typed so far, lower case
  DWORD lastTyped_ = 0;  // when its last letter came (GetTickCount)
  ScrollBar bar_;  // and the first row shown
};

}  // namespace platform::detail
