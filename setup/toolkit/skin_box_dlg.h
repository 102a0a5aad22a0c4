// What both skinned message boxes do alike: a fixed-size modal dialog from template 173
// whose controls are drawn into a memory canvas by a refresh thread every 30 ms, with
// mouse messages forwarded to its buttons. A box adds its controls, its backgrounds and
// its commands.
#pragma once

#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/common_dlg.h"
#include "setup/toolkit/skin_message_box_common.h"

class SkinBoxDlg : public CommonDlg {
 public:
  SkinBoxDlg(int designWidth, int designHeight);
  // Deletes the drawn controls, fonts and bitmaps. A subclass stops the refresh thread in
  // its own destructor, since the thread paints through the subclass.
  ~SkinBoxDlg() override;

  platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
  void OnPaint() override;
  void OnCreate() override;
  // WM_CLOSE: stops the refresh thread (waiting at most a second) and answers 0, so the
  // dialog manager turns the close into Cancel.
  virtual platform::LRESULT OnClose();

  // The dialog procedure handed to DialogBoxParamW, whose parameter is the box.
  static platform::INT_PTR DlgProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
  // Runs the box modally over parent and stops its refresh thread once it has ended.
  void RunModal(platform::HWND parent);
  // Stops the refresh thread and joins it; the box is never deleted before this.
  void StopRefresh();

  // The buttons that see the mouse.
  std::vector<ButtonCtrlEx*> m_vecButtons;
  // Every control the box owns and draws, in drawing order.
  std::vector<CommonCtrl*> m_vecDrawn;
  bool m_bLButtonDown = false;
  SkinBoxRefresher m_refresh;
  // Guards the controls between the window thread and the refresh thread.
  CtrlLock m_lock;

 protected:
  // What both boxes look like alike: a white caption on a band of this colour and height,
  // and a wrapped body text in dark grey.
  static constexpr platform::COLORREF kWhite = 0xFFFFFF;
  static constexpr platform::COLORREF kBandColour = 0xB5474A;
  static constexpr platform::COLORREF kBodyTextColour = 0x373737;
  static constexpr int kBandHeight = 36;
  static constexpr platform::UINT kCaptionFormat = 36;   // DT_VCENTER | DT_SINGLELINE
  static constexpr platform::UINT kBodyTextFormat = 8208;  // DT_WORDBREAK | DT_EDITCONTROL

  // Hands the drawn controls the box's lock and starts the refresh thread.
  void StartRefresh();
  // Fills the backgrounds under the controls, with the box's lock held.
  virtual void PaintBackground(platform::HDC hdc, const platform::RECT& client, int height) = 0;
  // A bitmap resource the box deletes with itself (null when missing).
  platform::HBITMAP LoadOwnedBitmap(int id);
  // A font the box deletes with itself.
  platform::HFONT OwnFont(platform::HFONT font);

 private:
  int m_nDesignWidth;
  std::vector<platform::HFONT> m_vecFonts;
  std::vector<platform::HBITMAP> m_vecBitmaps;
};
