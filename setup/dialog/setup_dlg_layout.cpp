// Control creation, the states' visible controls and the options panel.
#include <algorithm>

#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/dialog/setup_dlg_layout_helpers.h"
#include "setup/product/setup_params.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/toolkit/text_extent.h"
#include "setup/texts/ui_text.h"
#include "setup/dialog/version_text.h"

using namespace platform;
using namespace dlg_layout;

namespace {

// Added to the base height when the options panel opens and passed through Scale with it, so with
// m_nHeight 400 the window grows to Scale(575).
constexpr int kOptionsHeight = 175;
// The room the Install button keeps between its edge and its text on each side: no less than
// any language's Install text has at its language's width.
constexpr int kInstallTextMargin = 8;
// The finished page's button is a wide text on the page, without a border.
constexpr int kFinishedWidening = 100;
// Applied to every state of each option check box's text.
constexpr COLORREF kOptionGrey = 0x777777;
// Applied to every state of both option links.
constexpr COLORREF kLinkOrange = 0xE58C19;

}  // namespace

// Bitmaps are cached per resource id under the lock, so controls that ask for the same id share
// one handle. A failed load returns null and is not cached, so a later call tries again.
HBITMAP SetupDlg::SkinBitmap(int id) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto found = m_skinBitmaps.find(id);
  if (found != m_skinBitmaps.end()) return found->second;
  HBITMAP bitmap = LoadBitmapResource(id);
  if (bitmap) m_skinBitmaps.emplace(id, bitmap);
  return bitmap;
}

// The same id may be passed for several states, as the circle and the logos do. Bitmap drawing is
// switched on here for every control that gets bitmaps this way.
void SetupDlg::SetBitmaps(CommonCtrl* ctrl, int normal, int hover, int pressed) {
  ctrl->SetStateBitmaps(SkinBitmap(normal), SkinBitmap(hover), SkinBitmap(pressed), nullptr);
  ctrl->SetDrawBitmap(1);
}

// Both lists are rebuilt from empty on each call. Every control in m_vecCtrls is appended to
// m_vecDrawCtrls at the end, after the controls that are only drawn, in both layouts.
void SetupDlg::CreateControls() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_vecCtrls.clear();
  m_vecDrawCtrls.clear();
  const int W = m_nWidth, H = m_nHeight;
  if (!m_bStandardLayout) {
    CreateUninstallControls();
    UpdateCtrlStatus(m_eInstall);
    for (CommonCtrl* ctrl : m_vecCtrls) m_vecDrawCtrls.push_back(ctrl);
    return;
  }

  // The Install button.
  const int w4 = GetUiLayoutWidth(4);
  // Centres the button horizontally and makes it 40 high, 11 above the bottom edge. Example: W 600
  // and w4 200 give left 200 and right 400.
  const int left = (W - w4) / 2;
  m_pBtnInstall = Own(new ButtonColorCtrlEx(m_hWnd, left, H - 51, left + w4, H - 11));
  m_pBtnInstall->SetText(GetUiText(0));
  m_pBtnInstall->SetFont(MakeFont(20, true, false));
  const ButtonColourTable colours = GetCfgButtonColours();
  m_pBtnInstall->SetStateColours(colours.text[0], colours.text[1], colours.text[2], colours.text[3]);
  m_pBtnInstall->SetBorderColours(colours.border[0], colours.border[1], colours.border[2], colours.border[3]);
  m_pBtnInstall->SetFillColours(colours.fill[0], colours.fill[1], colours.fill[2], colours.fill[3]);
  m_pBtnInstall->SetBorderWidth(2);
  m_pBtnInstall->SetDrawBitmap(0);
  m_pBtnInstall->SetId(kCmdInstall);
  m_vecCtrls.push_back(m_pBtnInstall);

  // The circle goes into the draw list only, not into m_vecCtrls.
  m_pStaticCircle = Own(new StaticCtrl(m_hWnd, m_ptCircle.x, m_ptCircle.y, m_ptCircle.x + 311, m_ptCircle.y + 311));
  SetBitmaps(m_pStaticCircle, 190, 190, 190);
  m_vecDrawCtrls.push_back(m_pStaticCircle);

  // The install folder: the earlier install's when it is still there, else the default.
  const std::string old = FindOldInstallPath();
  // The earlier folder is used only while it still exists. The choice has to be made before
  // CreateOptionControls, which copies m_strInstallPath into the path edit box.
  if (!old.empty() && PathExists(ToNativePath(AnsiToWide(old)))) {
    m_strInstallPath = AnsiToWide(old);
  } else {
    m_strInstallPath = GetDefaultInstallPath();
  }

  const TextColourTable text = GetCfgTextColours();
  // Index 0 fills every state of the countdown, index 2 is its text and index 1 is the version
  // label's colour.
  for (int i = 0; i < 4; ++i) m_clrText[i] = text.colours[i];

  // The countdown spans the width less 3 on each side and ends 6 above the Install button's top at
  // H - 51.
  m_pStaticCountdown = Own(new StaticCtrl(m_hWnd, 3, H - 94, W - 3, H - 57));
  m_pStaticCountdown->SetFont(MakeFont(14, false, false));
  m_pStaticCountdown->SetTextColour(m_clrText[2]);
  SetAllColours(m_pStaticCountdown, m_clrText[0]);
  m_pStaticCountdown->SetTextFormat(DT_CENTER | DT_BOTTOM | DT_WORDBREAK);
  m_pStaticCountdown->SetVisible(SetupParams::IsSilent() ? 0 : 1);
  m_vecDrawCtrls.push_back(m_pStaticCountdown);

  // In silent mode no option controls are made, so code that reads their pointers, such as the
  // join-plan and run-after checks, tests them first.
  if (!SetupParams::IsSilent()) {
    CreateOptionControls();
    // Starts collapsed, which also sets the window to its scaled base height.
    ShowOptions(false);
  }

  CreateCaptionControls(m_clrText[1]);

  // UpdateCtrlStatus takes m_mutex again while this call holds it; this works only because the
  // mutex is recursive.
  UpdateCtrlStatus(m_eInstall);
  for (CommonCtrl* ctrl : m_vecCtrls) m_vecDrawCtrls.push_back(ctrl);
}

void SetupDlg::CreateOptionControls() {
  const int W = m_nWidth, H = m_nHeight;
  // Registers each new control in m_vecCtrls through Own and hands back its own type, so callers
  // can keep the typed pointer.
  auto own = [this](auto* ctrl) {
    m_vecCtrls.push_back(Own(ctrl));
    return ctrl;
  };
  const int w0 = GetUiLayoutWidth(0), w1 = GetUiLayoutWidth(1), w2 = GetUiLayoutWidth(2), w3 = GetUiLayoutWidth(3);
  HFONT font = MakeFont(14, false, false);
  HFONT underlined = MakeFont(14, false, true);

  // The options toggle sits at the bottom right, 135 wide, level with the Install button.
  m_pChkOptions = own(new CheckButtonCtrlEx(m_hWnd, W - 148, H - 46, W - 13, H - 20));
  m_pChkOptions->SetBoxRect(121, 9, 14, 8);
  m_pChkOptions->SetTextOffsetRect(0, 0, 119, 26);
  SetBitmaps(m_pChkOptions, 165, 166, 166);
  m_pChkOptions->SetCheckedBitmaps(SkinBitmap(167), SkinBitmap(168), SkinBitmap(168), nullptr);
  m_pChkOptions->SetText(GetUiText(1));
  m_pChkOptions->SetFont(MakeFont(14, false, false));
  m_pChkOptions->SetStateColours(0xCEC0A3, 0xE3A378, 0xE3A378, 0xCCCBC2);
  m_pChkOptions->SetTextFormat(DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  m_pChkOptions->SetId(kCmdOptions);

  // grown: how far the box reaches past r for a label wider than its language's width, so
  // a link after it moves along instead of lying over the label.
  auto checkBox = [&](int id, int l, int t, int r, int b, int textWidth, int textId, int* grown = nullptr) {
    // The language's width, unless the label needs more.
    const int needed = MeasureText(font, GetUiText(textId), DT_SINGLELINE, 0).cx;
    // The 20 is the text's offset past the box. Example: l 44, needed 150 and r 164 give past 50,
    // so the control ends at 214 instead of 164.
    const int past = std::max(0, l + 20 + needed - r);
    if (grown) *grown = past;
    CheckButtonCtrlEx* box = own(new CheckButtonCtrlEx(m_hWnd, l, t, r + past, b));
    box->SetBoxRect(0, 3, 14, 14);
    // The text area takes the wider of the layout width and the measured label.
    box->SetTextOffsetRect(20, 0, std::max(textWidth, needed), 20);
    SetBitmaps(box, 157, 158, 159);
    box->SetCheckedBitmaps(SkinBitmap(159), SkinBitmap(160), SkinBitmap(157), nullptr);
    box->SetText(GetUiText(textId));
    box->SetFont(font);
    SetAllColours(box, kOptionGrey);
    box->SetTextFormat(DT_VCENTER | DT_SINGLELINE);
    box->SetId(id);
    // Hidden until ShowOptions(true). These controls lie below H, inside the part of the window
    // that only exists while the panel is open.
    box->SetVisible(0);
    return box;
  };
  auto link = [&](int id, int l, int t, int r, int b, int textId) {
    HyLinkCtrlEx* ctrl = own(new HyLinkCtrlEx(m_hWnd, l, t, r, b));
    ctrl->SetText(GetUiText(textId));
    ctrl->SetFont(font);
    ctrl->SetHoverFont(underlined);
    SetAllColours(ctrl, kLinkOrange);
    ctrl->SetTextFormat(DT_VCENTER | DT_SINGLELINE);
    ctrl->SetId(id);
    ctrl->SetVisible(0);
    return ctrl;
  };

  int grown = 0;
  // The licence link starts where the agree box ends, including any widening.
  m_pChkAgree = checkBox(kCmdAgree, 44, H + 8, 44 + w0, H + 28, w0 - 25, 2, &grown);
  m_pLinkLicense = link(kCmdLicense, 44 + w0 + grown, H + 8, 44 + w0 + grown + w1, H + 28, 3);

  m_rcEditPath = RECT{44, H + 43, 549, H + 69};
  // A native edit control rather than a toolkit control. It is 505 wide and 26 high, matching
  // m_rcEditPath.
  m_hEditPath = CreateWindowExW(0, L"edit", nullptr, 0x50800024, 44, H + 43, 505, 26, m_hWnd, nullptr, nullptr, nullptr);
  if (m_hEditPath) {
    SendMessageW(m_hEditPath, WM_SETFONT, reinterpret_cast<WPARAM>(MakeFont(14, false, false)), 1);
    RECT client;
    GetClientRect(m_hEditPath, &client);
    // Moves the text area 4 right and 1 down inside the edit box.
    OffsetRect(&client, 4, 1);
    SendMessageW(m_hEditPath, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&client));
    SetWindowTextW(m_hEditPath, m_strInstallPath.c_str());
  }

  // The browse button fills the 29 pixels to the right of the edit box, at the same height.
  m_pBtnBrowse = own(new ButtonCtrlEx(m_hWnd, 549, H + 43, 578, H + 69));
  SetBitmaps(m_pBtnBrowse, 171, 170, 169);
  m_pBtnBrowse->SetId(kCmdBrowse);
  m_pBtnBrowse->SetVisible(0);
  m_pChkDesktopIcon = checkBox(kCmdDesktopIcon, 44, H + 79, W / 2 + 100, H + 99, W / 2 + 31, 4);
  m_pChkRunAfterInstall = checkBox(kCmdRunAfterInstall, 44, H + 109, W / 2 + 100, H + 129, W / 2 + 31, 54);
  // grown is overwritten here, so the user-experience link follows the join-plan label's widening,
  // not the agree label's.
  m_pChkJoinPlan = checkBox(kCmdJoinPlan, 44, H + 139, 44 + w2, H + 159, w2 - 25, 7, &grown);
  m_pLinkUserExperience = link(kCmdUserExperience, 44 + w2 + grown, H + 139, 44 + w2 + grown + w3, H + 159, 8);

  // Agree and run-after start checked. Desktop icon and join plan start from bits 0 and 1 of
  // m_nCfgFlag.
  m_pChkAgree->SetChecked(1);
  m_pChkDesktopIcon->SetChecked(m_nCfgFlag & 1);
  m_pChkJoinPlan->SetChecked(m_nCfgFlag & 2);
  m_pChkRunAfterInstall->SetChecked(1);
}

// Fills m_setupInfo under the lock, since the install thread reads it under the same lock.
bool SetupDlg::ReadVersionText(std::string* version, std::string* label) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return ReadVersionTextInto(CfgUseX64Package(), &m_setupInfo, version, label);
}

// Does nothing until the label exists; an empty label is hidden rather than drawn blank.
void SetupDlg::SetVersionLabel(const std::string& label) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_pStaticVersion) return;
  m_pStaticVersion->SetText(AnsiToWide(label));
  m_pStaticVersion->SetVisible(label.empty() ? 0 : 1);
}

// Close, minimise, the two logos and the version label: the same on every page layout.
void SetupDlg::CreateCaptionControls(COLORREF versionColour) {
  // Close and minimise are 17 by 21 each, at the top right, 3 apart.
  const int W = m_nWidth;
  m_pBtnClose = Own(new ButtonCtrlEx(m_hWnd, W - 22, 0, W - 5, 21));
  SetBitmaps(m_pBtnClose, 140, 143, 142);
  m_pBtnClose->SetId(kCmdClose);
  m_vecCtrls.push_back(m_pBtnClose);
  m_pBtnMin = Own(new ButtonCtrlEx(m_hWnd, W - 42, 0, W - 25, 21));
  SetBitmaps(m_pBtnMin, 144, 147, 146);
  m_pBtnMin->SetId(kCmdMinimize);
  m_vecCtrls.push_back(m_pBtnMin);

  // The x64 package uses different logo bitmaps. Both logos share one rectangle, and only one is
  // visible per state.
  const bool x64 = CfgUseX64Package();
  m_pStaticLogo = Own(new StaticCtrl(m_hWnd, 0, 0, 206, 45));
  SetBitmaps(m_pStaticLogo, x64 ? 187 : 138, x64 ? 187 : 138, x64 ? 187 : 138);
  m_vecDrawCtrls.push_back(m_pStaticLogo);
  m_pStaticLogoFinish = Own(new StaticCtrl(m_hWnd, 0, 0, 206, 45));
  SetBitmaps(m_pStaticLogoFinish, x64 ? 188 : 139, x64 ? 188 : 139, x64 ? 188 : 139);
  m_pStaticLogoFinish->SetVisible(0);
  m_vecDrawCtrls.push_back(m_pStaticLogoFinish);

  m_pStaticVersion = Own(new StaticCtrl(m_hWnd, 13, 39, 413, 59));
  m_pStaticVersion->SetFont(MakeFont(12, false, false));
  m_pStaticVersion->SetTextColour(versionColour);
  SetAllColours(m_pStaticVersion, versionColour);
  m_pStaticVersion->SetTextFormat(DT_VCENTER | DT_SINGLELINE);
  m_pStaticVersion->SetVisible(0);
  m_vecDrawCtrls.push_back(m_pStaticVersion);
}

// States as the install thread uses them: 0 is the start page, 1 hides the chrome during the work,
// 2 is the finished page and 3 is the failed page with Try Again. The uninstall layout has its own
// handling and does not take the lock here.
void SetupDlg::UpdateCtrlStatus(int state) {
  if (!m_bStandardLayout) {
    UpdateUninstallCtrlStatus(state);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  switch (state) {
    case 0:
      Show(m_pBtnClose, true);
      Show(m_pBtnMin, true);
      Show(m_pStaticVersion, true);
      Show(m_pBtnInstall, true);
      PlaceInstallButton(GetUiText(0), 0);
      Show(m_pStaticLogo, true);
      Show(m_pStaticLogoFinish, false);
      Show(m_pStaticCircle, true);
      break;
    case 1:
      Show(m_pBtnClose, false);
      Show(m_pBtnMin, false);
      Show(m_pStaticVersion, false);
      Show(m_pBtnInstall, false);
      Show(m_pStaticLogo, false);
      Show(m_pStaticLogoFinish, false);
      Show(m_pStaticCircle, false);
      Show(m_pStaticCountdown, false);
      break;
    case 2:
      Show(m_pBtnClose, false);
      Show(m_pBtnMin, false);
      Show(m_pBtnInstall, false);
      // The finished page swaps in different close and minimise bitmaps while both are hidden, and
      // shows them again afterwards.
      if (m_pBtnClose) m_pBtnClose->SetStateBitmaps(SkinBitmap(148), SkinBitmap(143), SkinBitmap(142), nullptr);
      if (m_pBtnMin) m_pBtnMin->SetStateBitmaps(SkinBitmap(149), SkinBitmap(151), SkinBitmap(150), nullptr);
      if (m_pBtnInstall) {
        PlaceInstallButton(m_bRestartPending ? GetUiText(43) : GetUiText(9), kFinishedWidening);
        m_pBtnInstall->SetStateColours(0xBF5300, 0x9300DF, 0xBF5300, 0xD7D7D7);
        m_pBtnInstall->SetBorderColours(0, 0, 0, 0);
        m_pBtnInstall->SetFillColours(0, 0, 0, 0);
      }
      Show(m_pBtnClose, true);
      Show(m_pBtnMin, true);
      // The finished page's button appears only after a success reported by the unpack, with the
      // restart text when a restart is pending.
      Show(m_pBtnInstall, m_bInstallSucceeded != 0);
      Show(m_pStaticLogo, false);
      Show(m_pStaticLogoFinish, true);
      Show(m_pStaticCircle, false);
      break;
    case 3:
      Show(m_pBtnClose, true);
      Show(m_pStaticLogo, true);
      Show(m_pStaticCircle, true);
      Show(m_pStaticLogoFinish, false);
      PlaceInstallButton(GetUiText(14), 0);
      Show(m_pBtnInstall, true);
      break;
    default:
      break;
  }
}

// The first call records the button's original rectangle. Every later call starts from it, so
// repeated widening does not add up.
void SetupDlg::PlaceInstallButton(const std::wstring& text, int widening) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_pBtnInstall) return;
  if (!m_bInstallNarrowKnown) {
    m_rcInstallNarrow = m_pBtnInstall->GetRect().GetRect();
    m_bInstallNarrowKnown = true;
  }
  RECT rect = m_rcInstallNarrow;
  rect.left -= widening;
  rect.right += widening;
  // A language's width is made for its Install text; another text may need more.
  const int needed = MeasureText(m_pBtnInstall->GetFont(), text, DT_SINGLELINE, 0).cx + 2 * kInstallTextMargin;
  // Example: narrow width 200 and widening 100 give 400. A text needing 431 gives grow 31, so left
  // moves 15 and right moves 16.
  const int grow = needed - (rect.right - rect.left);
  if (grow > 0) {
    rect.left -= grow / 2;
    rect.right += grow - grow / 2;
  }
  m_pBtnInstall->SetRect(rect);
  m_pBtnInstall->SetText(text);
}

void SetupDlg::ShowOptions(bool expand) {
  RECT window;
  GetWindowRect(m_hWnd, &window);
  const int current = window.bottom - window.top;
  // The countdown timer is stopped when the panel opens. Closing the panel does not restart it.
  if (expand) KillTimer(m_hWnd, kCountdownTimer);
  // current is read from the window in pixels, so the scaled height is what gets compared with it.
  const int height = Scale(expand ? m_nHeight + kOptionsHeight : m_nHeight);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (expand) Show(m_pStaticCountdown, false);
    Show(m_pChkAgree, expand);
    Show(m_pLinkLicense, expand);
    Show(m_pBtnBrowse, expand);
    Show(m_pChkDesktopIcon, expand);
    Show(m_pChkJoinPlan, expand);
    Show(m_pLinkUserExperience, expand);
    Show(m_pChkRunAfterInstall, expand);
  }
  // Window calls are made without the lock: they may be handed to the window's thread.
  if (m_hEditPath) {
    // The edit box is disabled as well as hidden while collapsed.
    EnableWindow(m_hEditPath, expand ? 1 : 0);
    ShowWindow(m_hEditPath, expand ? SW_SHOW : SW_HIDE);
  }
  // The window is moved only when its height actually changes, keeping its position and width.
  if (m_hWnd && height != current) {
    MoveWindow(m_hWnd, window.left, window.top, window.right - window.left, height, 1);
  }
}
