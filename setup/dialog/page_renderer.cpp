// The installer's pages drawn in software: skin pictures, the download circle, the unpack
// animation's back buffers, the footer, the page texts and the drawn controls.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "download/downloader.h"
#include "foundation/time_text.h"
#include "platform/system.h"
#include "reporting/stats_report.h"
#include "setup/toolkit/info_view.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/toolkit/text_extent.h"
#include "setup/dialog/circular_progress.h"
#include "setup/toolkit/common_ctrl.h"
#include "setup/dialog/page_painter.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

// The download-speed sampler, process-wide.
std::atomic<uint32_t> g_lastWritten{0};
std::atomic<uint32_t> g_shownSpeed{0};
std::atomic<uint32_t> g_lastSampleTick{0};

constexpr COLORREF kFooterColour = 0xFDFBF7;
constexpr COLORREF kPanelColour = 0xFFFEFC;
constexpr int kFooterHeight = 67;
// The web host that the failed page's text names, replaced by the configured one.
constexpr wchar_t kTextWebHost[] = L"www.tarvex.example";

void DrawControls(SetupDlg& dialog, HDC dc) {
  for (CommonCtrl* ctrl : dialog.m_vecDrawCtrls) {
    if (ctrl) ctrl->Draw(dc);
  }
}

void DrawText(HDC dc, HFONT font, COLORREF colour, const std::wstring& text, RECT rect, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  if (old) SelectObject(dc, old);
}

void DrawTextNarrow(HDC dc, HFONT font, COLORREF colour, const std::string& text, RECT rect, UINT format) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  if (old) SelectObject(dc, old);
}

// What the kept bitmap holds: the page picture it was last set from. The pictures of the
// download circle, the failed page and the skin pages depend only on these, so an equal key
// means the bitmap already holds the picture and neither composing nor setting is needed.
struct PictureKey {
  SetupPage page = SetupPage::Alternate;  // Alternate: nothing reusable
  int value = 0;                          // the download percent, or the frame's height
  const void* images[3] = {nullptr, nullptr, nullptr};
  bool operator==(const PictureKey&) const = default;
};

class PageRenderer : public IPagePainter {
 public:
  ~PageRenderer() override { ReleaseBitmap(); }

  void ComposePage(SetupDlg& dialog, HDC dc, SetupPage page) override {
    RECT client{0, 0, dialog.m_nWidth, dialog.m_nHeight};
    if (dialog.m_hWnd) GetClientRect(dialog.m_hWnd, &client);
    switch (page) {
      case SetupPage::Ready:
        PaintReadyPage(dialog, dc, client);
        break;
      case SetupPage::Download:
        PaintDownloadPage(dialog, dc, client, false);
        break;
      case SetupPage::DownloadFailed:
        PaintDownloadPage(dialog, dc, client, true);
        break;
      case SetupPage::Unpack:
        PaintUnpackPage(dialog, dc);
        break;
      case SetupPage::Finished:
        PaintFinishPage(dialog, dc, client);
        break;
      case SetupPage::Alternate:
        if (dialog.m_eInstall == 4) {
          PaintSurveyPage(dialog, dc, client);
        } else {
          PaintUninstallEndPage(dialog, dc, client);
        }
        break;
    }
  }

 private:
  FrameView Display(SetupDlg& dialog, int height) {
    const size_t pixels = static_cast<size_t>(dialog.m_nWidth) * std::max(height, 0);
    if (m_display.size() != pixels) m_display.assign(pixels, 0xFFFFFFFFu);
    return FrameView{m_display.data(), dialog.m_nWidth, height};
  }

  // The bitmap and memory context that carry a frame onto the page, made once and kept
  // while the frame's size stays: no bitmap is made, cleared or freed per frame.
  bool PrepareBitmap(HDC dc, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    if (m_memory && width == m_bitmapWidth && height == m_bitmapHeight) return true;
    ReleaseBitmap();
    m_bitmap = CreateCompatibleBitmap(dc, width, height);
    if (!m_bitmap) return false;
    m_memory = CreateCompatibleDC(dc);
    m_memoryOld = SelectObject(m_memory, m_bitmap);
    m_bitmapWidth = width;
    m_bitmapHeight = height;
    return true;
  }

  void ReleaseBitmap() {
    if (m_memory) {
      SelectObject(m_memory, m_memoryOld);
      DeleteDC(m_memory);
    }
    if (m_bitmap) DeleteObject(m_bitmap);
    m_memory = nullptr;
    m_bitmap = nullptr;
    m_memoryOld = nullptr;
    m_bitmapWidth = m_bitmapHeight = 0;
    m_holds = PictureKey{};
  }

  // Copies the picture named key (width x height pixels) to the context at (0, 0). compose
  // makes the picture and answers its pixels (null: nothing to show); it runs only when the
  // kept bitmap holds another picture. A key of page Alternate is never taken as held.
  void ShowPicture(HDC dc, const PictureKey& key, int width, int height, const std::function<const uint32_t*()>& compose) {
    if (!PrepareBitmap(dc, width, height)) return;
    if (key.page == SetupPage::Alternate || !(key == m_holds)) {
      m_holds = PictureKey{};
      const uint32_t* pixels = compose();
      if (!pixels) return;
      SetBitmapBits(m_bitmap, static_cast<DWORD>(width) * height * 4, pixels);
      m_holds = key;
    }
    BitBlt(dc, 0, 0, width, height, m_memory, 0, 0, SRCCOPY);
  }

  void FillFooter(SetupDlg& dialog, HDC dc, const RECT& client) {
    RECT footer{0, dialog.m_nHeight - kFooterHeight, client.right, dialog.m_nHeight};
    dialog.FillSolid(dc, &footer, kFooterColour);
  }

  void PaintReadyPage(SetupDlg& dialog, HDC dc, const RECT& client) {
    const int height = std::max<int>(client.bottom, dialog.m_nHeight);
    const PictureKey key{SetupPage::Ready, height, {dialog.m_bmBackground.m_pPixels.get()}};
    ShowPicture(dc, key, dialog.m_nWidth, height, [&] {
      FrameView display = Display(dialog, height);
      CopyImage(display, dialog.m_bmBackground, 0, 0);
      return m_display.data();
    });
    if (dialog.m_pChkOptions && dialog.m_pChkOptions->IsChecked()) {
      RECT panel{0, dialog.m_nHeight, client.right, client.bottom};
      dialog.FillSolid(dc, &panel, kPanelColour);
    }
    FillFooter(dialog, dc, client);
    DrawControls(dialog, dc);
  }

  void PaintDownloadPage(SetupDlg& dialog, HDC dc, const RECT& client, bool failed) {
    const int W = dialog.m_nWidth, H = dialog.m_nHeight;
    // The download page keeps its own frame: the render thread's work frame may be in use.
    const size_t pixels = static_cast<size_t>(W) * H;
    if (m_frame.size() != pixels) m_frame.assign(pixels, 0xFFFFFFFFu);
    FrameView frame{m_frame.data(), W, H};
    if (failed) {
      const PictureKey key{SetupPage::DownloadFailed, 0, {dialog.m_bmRingFailed.m_pPixels.get()}};
      ShowPicture(dc, key, W, H, [&] {
        FillFrame(frame, 0xFFFFFF);
        CopyImage(frame, dialog.m_bmRingFailed, dialog.m_ptCircle.x, dialog.m_ptCircle.y);
        return m_frame.data();
      });
      FillFooter(dialog, dc, client);
      // The line says what failed: the download (naming the web site), or what the unpack met.
      if (const int textId = dialog.m_nFailedPageText) {
        std::wstring text = GetUiText(textId);
        const size_t at = text.find(kTextWebHost);
        if (at != std::wstring::npos) text.replace(at, std::wcslen(kTextWebHost), GetCfgWebHostW());
        DrawText(dc, dialog.m_hFontSmall, dialog.m_clrText[3], text,
                 RECT{30, dialog.m_ptCircle.y + 80, W - 30, dialog.m_ptCircle.y + 160},
                 DT_CENTER | DT_VCENTER | DT_WORDBREAK);
      }
      if (dialog.m_pBtnInstall) static_cast<CommonCtrl*>(dialog.m_pBtnInstall)->Draw(dc);
      if (dialog.m_pBtnClose) static_cast<CommonCtrl*>(dialog.m_pBtnClose)->Draw(dc);
      return;
    }
    // The circle changes with the percent only: at 100 refreshes a second it is composed
    // about once a percent.
    const int percentShown = dialog.m_nDownloadPercent;
    const PictureKey key{SetupPage::Download,
                         percentShown,
                         {dialog.m_bmBackground.m_pPixels.get(), dialog.m_bmRingEmpty.m_pPixels.get(),
                          dialog.m_bmRingFull.m_pPixels.get()}};
    ShowPicture(dc, key, W, H, [&] {
      ProgressRingImages images{&dialog.m_bmBackground, &dialog.m_bmRingEmpty, &dialog.m_bmRingFull, dialog.m_ptCircle};
      ComposeProgressRing(frame, images, percentShown);
      return m_frame.data();
    });

    uint32_t speedSum = 0, written = 0, total = 0;
    if (dialog.m_pDownloader) {
      DownloadStatus status;
      dialog.m_pDownloader->GetStatus(&status);
      RefreshInfoView(&status);
      for (const auto& [id, item] : status.items) {
        if (item.status.load() == 0) speedSum += item.speed.load();
      }
      written = static_cast<uint32_t>(status.written);
      total = static_cast<uint32_t>(status.total);
    }
    const uint32_t now = GetTickCount();
    const uint32_t sinceSample = now - g_lastSampleTick;
    if (sinceSample > 1000 || g_shownSpeed == 0) {
      // A sample in the same millisecond as the last one keeps the shown speed.
      if (written < g_lastWritten) {
        g_shownSpeed = 0;  // a new download started from nothing: no speed to show yet
      } else if (sinceSample > 0) {
        g_shownSpeed = static_cast<uint32_t>((written - g_lastWritten) / (sinceSample / 1000.0));
      }
      g_lastWritten = written;
      g_lastSampleTick = GetTickCount();
    }
    const uint32_t sinceStart = now - g_dwDownloadStartTick;
    const uint32_t average = sinceStart ? static_cast<uint32_t>(written / (sinceStart / 1000.0)) : 0;
    char speed[32];
    std::snprintf(speed, sizeof(speed), "%s/s", FormatByteSize(static_cast<int32_t>(g_shownSpeed.load())).c_str());
    dialog.m_strSpeedText = speed;

    const int y = H - 47, y2 = H - 27;
    int percentValue = 0;
    if (written > 0 && written < total) {
      DrawTextNarrow(dc, dialog.m_hFontSmall, dialog.m_clrText[0], dialog.m_strSpeedText, RECT{20, y, 120, y2},
                     DT_VCENTER | DT_SINGLELINE);
      float percent = total ? static_cast<float>(written * 100.0 / total) : 0.0f;
      if (percent < 0) percent = 0;
      char text[32];
      std::snprintf(text, sizeof(text), "%.0f%s", percent, "%");
      dialog.m_strPercentText = text;
      DrawTextNarrow(dc, dialog.m_hFontSmall, dialog.m_clrText[0], dialog.m_strPercentText,
                     RECT{W - 120, y, W - 20, y2}, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
      DrawText(dc, dialog.m_hFontSmall, dialog.m_clrText[0], GetUiText(53), RECT{W / 2 - 150, y, W / 2 + 150, y2},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      percentValue = static_cast<int>(percent);
      dialog.m_nShownDownloadPermille = 10 * std::min(percentValue, percentShown);
    } else {
      dialog.m_nShownDownloadPermille = -1;
      DrawText(dc, dialog.m_hFontSmall, dialog.m_clrText[0], GetUiText(total ? 47 : 48), RECT{40, y, W - 40, y2},
               DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (dialog.m_pReport) {
      dialog.m_pReport->SetProgress(percentValue, static_cast<int32_t>(speedSum), static_cast<int32_t>(average),
                                    dialog.m_bUsingBackup);
    }
    if (dialog.m_pBtnClose) static_cast<CommonCtrl*>(dialog.m_pBtnClose)->Draw(dc);
  }

  void PaintUnpackPage(SetupDlg& dialog, HDC dc) {
    const int index = dialog.m_nPaintIndex;
    if (!dialog.m_bBufferReady[index]) return;  // the last page shown stays
    const int W = dialog.m_nWidth, H = dialog.m_nHeight;
    // Set straight from the back buffer: the render thread leaves it alone until its ready
    // flag is cleared below.
    const std::vector<uint32_t>& buffer = dialog.m_pBackBuffer[index];
    ShowPicture(dc, PictureKey{}, W, H, [&]() -> const uint32_t* {
      return buffer.size() == static_cast<size_t>(W) * H ? buffer.data() : nullptr;
    });
    const int permille = dialog.m_nInstallPermille;
    const std::string text = std::to_string(permille / 10) + "%";
    bool held = false;
    if (dialog.m_nRenderPhase == 1) {
      DrawTextNarrow(dc, dialog.m_hFontTitle, 0xFFFFFF, text, RECT{W / 2 - 50, H - 80, W / 2 + 50, H - 20},
                     DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      // The text is centred on the disc's centre; the disc's rim is blended. The first
      // frames shown may still be the download's (no disc).
      const int radius = dialog.m_nBufferReveal[index];
      const SIZE size = MeasureText(dialog.m_hFontTitle, std::wstring(text.begin(), text.end()), DT_SINGLELINE, 0);
      const int halfWidth = (size.cx + 1) / 2, halfHeight = (size.cy + 1) / 2;
      held = radius > 1 && halfWidth * halfWidth + halfHeight * halfHeight < (radius - 1) * (radius - 1);
    }
    dialog.m_nShownUnpackPermille = held ? permille : -1;
    DrawControls(dialog, dc);
    dialog.m_nPaintIndex = 1 - index;
    dialog.m_bBufferReady[index] = 0;
  }

  void PaintFinishPage(SetupDlg& dialog, HDC dc, const RECT& client) {
    const PictureKey key{SetupPage::Finished, dialog.m_nHeight, {dialog.m_bmFinishPicture.m_pPixels.get()}};
    ShowPicture(dc, key, dialog.m_nWidth, dialog.m_nHeight, [&] {
      FrameView display = Display(dialog, dialog.m_nHeight);
      CopyImage(display, dialog.m_bmFinishPicture, 0, 0);
      return m_display.data();
    });
    FillFooter(dialog, dc, client);
    DrawControls(dialog, dc);
  }

  void PaintSurveyPage(SetupDlg& dialog, HDC dc, const RECT& client) {
    dialog.FillSolid(dc, &client, dialog.GetPageBackColour());
    const RECT content{20, 87, dialog.m_nWidth - 20, dialog.m_nHeight - 60};
    dialog.FillSolid(dc, &content, 0xFFFFFF);
    int row = 0;
    for (const SurveyOptionRow& option : dialog.m_vecSurveyRows) {
      if (row++ % 2 == 0) dialog.FillSolid(dc, &option.rect, 0xFCFAFA);
      if (!option.option) continue;
      option.option->Draw(dc);
      if (!option.option->IsChecked()) continue;
      if (option.reply) option.reply->Draw(dc);
      if (option.button) option.button->Draw(dc);
      if (option.link) option.link->Draw(dc);
    }
    // Rows that reach past the content rectangle are cut off at its bottom.
    const RECT below{0, content.bottom, client.right, client.bottom};
    dialog.FillSolid(dc, &below, dialog.GetPageBackColour());
    DrawControls(dialog, dc);
  }

  void PaintUninstallEndPage(SetupDlg& dialog, HDC dc, const RECT& client) {
    dialog.FillSolid(dc, &client, 0xFFFFFF);
    RECT column{0, 0, 257, client.bottom};
    dialog.FillSolid(dc, &column, 0xFAF8F7);
    DrawControls(dialog, dc);
  }

  std::vector<uint32_t> m_display;  // the painters' frame
  std::vector<uint32_t> m_frame;    // the download page's frame
  HBITMAP m_bitmap = nullptr;       // the kept bitmap, selected into m_memory
  HDC m_memory = nullptr;
  HGDIOBJ m_memoryOld = nullptr;
  int m_bitmapWidth = 0, m_bitmapHeight = 0;
  PictureKey m_holds;  // the picture m_bitmap holds
};

}  // namespace

std::unique_ptr<IPagePainter> MakePagePainter() { return std::make_unique<PageRenderer>(); }
