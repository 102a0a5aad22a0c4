// The windowless controls of the skinned dialogs: each knows its rectangle in the parent
// dialog's client area, its text, font, colours and per-state bitmaps, draws itself into a
// device context the dialog hands it, and keeps a visual state that the dialog's mouse
// forwarding moves. Subclasses draw buttons, links, check boxes, labels and progress bars.
//
// Locking: a dialog changes its controls on its own thread and draws them on others. It
// gives every control one lock of its own (SetLock); each operation that reads or changes
// a control's state takes it, and the dialog holds it while it draws its controls into a
// memory context. The lock is recursive, and a control releases it before it reports a
// click (the parent's handler may open a modal box) and before anything that is handed to
// the window thread, so painting and the window thread never wait for each other. The
// dialog must not hold it around the mouse operations.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/toolkit/common_rect.h"

// One per dialog, shared by all its controls.
using CtrlLock = std::recursive_mutex;

class CommonCtrl {
 public:
  // Visual states, also the index into the four-entry colour and bitmap tables.
  static constexpr int kStateNormal = 0;
  static constexpr int kStateHover = 1;
  static constexpr int kStatePressed = 2;
  static constexpr int kStateDisabled = 3;
  // DT_CENTER | DT_VCENTER | DT_SINGLELINE.
  static constexpr platform::UINT kDefaultTextFormat = 37;

  CommonCtrl(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);
  CommonCtrl(const CommonCtrl&) = delete;
  CommonCtrl& operator=(const CommonCtrl&) = delete;
  virtual ~CommonCtrl() = default;

  // 1 when it drew; 0 when invisible or without a device context.
  virtual int Draw(platform::HDC hdc) = 0;
  virtual void SetId(int32_t id);
  virtual int32_t GetId();
  virtual void SetNotifyCode(int32_t code);
  virtual int32_t GetNotifyCode();
  virtual void SetText(const std::wstring& text);
  virtual std::wstring GetText();
  virtual void SetFont(platform::HFONT font);
  virtual void SetTextColour(platform::COLORREF colour);
  virtual void SetTextFormat(platform::UINT flags);
  virtual int FillColour(platform::HDC hdc, const platform::RECT& rect, platform::COLORREF colour);
  // Hiding also ends a hover or a press (a disabled control stays disabled).
  virtual void SetVisible(bool visible);
  virtual bool IsVisible();
  virtual void SetEnabled(bool enabled);
  virtual bool IsEnabled();
  virtual platform::HWND GetParent();
  virtual CommonRect GetRect();
  virtual void SetRect(const platform::RECT& rect);
  virtual platform::RECT GetTextRect();
  // All four edges inclusive.
  virtual bool HitTest(int x, int y);
  virtual void SetDrawBitmap(int32_t flag);
  virtual int32_t GetDrawBitmap();
  virtual void SetStateColours(platform::COLORREF normal, platform::COLORREF hover, platform::COLORREF pressed,
                               platform::COLORREF disabled);
  virtual void SetStateBitmaps(platform::HBITMAP normal, platform::HBITMAP hover, platform::HBITMAP pressed,
                               platform::HBITMAP disabled);
  // Copies width x height pixels from the bitmap's origin to (x, y); 1 without drawing
  // when the context or the bitmap is null, else 0.
  virtual int DrawBitmapAt(platform::HDC hdc, platform::HBITMAP bitmap, int x, int y, int width, int height);
  // The same into the control's rectangle.
  virtual int DrawBitmap(platform::HDC hdc, platform::HBITMAP bitmap);

  // The dialog's lock (null: none).
  void SetLock(CtrlLock* lock);
  CtrlLock* GetLock() const { return m_pLock; }
  int32_t GetState();
  bool IsPressed();
  // The font the text is drawn in (null: the context's).
  platform::HFONT GetFont();
  // Whether the control shows the keyboard focus: a dotted frame drawn over its face.
  void SetFocused(bool focused);
  bool IsFocused();

 protected:
  std::unique_lock<CtrlLock> Guard() const;
  // Fills a per-state table (normal, hover, pressed, disabled) under the lock.
  template <class T>
  void SetStateTable(T (&table)[4], T normal, T hover, T pressed, T disabled) {
    auto guard = Guard();
    table[kStateNormal] = normal;
    table[kStateHover] = hover;
    table[kStatePressed] = pressed;
    table[kStateDisabled] = disabled;
  }
  // Draw for a control that paints in one step: nothing when invisible, else paint under
  // the lock into hdc or, without one, into the parent window's context.
  int DrawLocked(platform::HDC hdc, const std::function<int(platform::HDC)>& paint);
  // Draws a whole text, transparent, in the colour: with the font selected and the
  // rectangle invalidated in the parent afterwards, or in the context's current font
  // without invalidating when the font is null. An empty text draws nothing.
  void DrawTextIn(platform::HDC hdc, const std::wstring& text, platform::HFONT font, platform::COLORREF colour,
                  const platform::RECT& rect, platform::UINT format);
  // What a click reports to the parent: with a notify code, (code, id); else (id, 0).
  void CommandParams(platform::WPARAM* wParam, platform::LPARAM* lParam) const;
  // The focus frame, inset pixels inside the control's rectangle, when it has the focus;
  // called under the lock by Draw.
  void DrawFocus(platform::HDC hdc, int inset);

  int32_t m_nState = kStateNormal;
  bool m_bPressed = false;
  platform::COLORREF m_clrState[4] = {};
  platform::HBITMAP m_hStateBitmap[4] = {};
  platform::UINT m_nTextFormat = kDefaultTextFormat;
  int32_t m_nNotifyCode = -1;
  int32_t m_nId = -1;
  platform::HWND m_hParent = nullptr;
  CommonRect m_rect;
  std::wstring m_strText;
  bool m_bVisible = true;
  bool m_bEnabled = true;
  bool m_bFocused = false;
  int32_t m_bDrawBitmap = 0;
  platform::HFONT m_hFont = nullptr;
  platform::COLORREF m_clrText = 0;
  platform::RECT m_rcText;

 private:
  CtrlLock* m_pLock = nullptr;
};
