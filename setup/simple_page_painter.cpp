// The plain pages: the page colour, the drawn controls and the progress as a line of text.
#include <string>

#include "platform/canvas.h"
#include "reporting/stats_report.h"
#include "setup/common_ctrl.h"
#include "setup/page_painter.h"
#include "setup/setup_dlg.h"

using namespace platform;

namespace {

class SimplePagePainter : public IPagePainter {
 public:
  // Paints straight into dc: the page colour over the dialog plus 175 extra rows, then each drawn
  // control in list order, then a centred percentage line on the download and unpack pages.
  void ComposePage(SetupDlg& dialog, HDC dc, SetupPage page) override {
    RECT all{0, 0, dialog.m_nWidth, dialog.m_nHeight + 175};
    dialog.FillSolid(dc, &all, dialog.GetPageBackColour());
    for (CommonCtrl* ctrl : dialog.m_vecDrawCtrls) {
      if (ctrl) ctrl->Draw(dc);
    }
    std::wstring line;
    if (page == SetupPage::Download || page == SetupPage::DownloadFailed) {
      const int percent = dialog.m_nDownloadPercent;
      line = std::to_wstring(percent) + L"%";
      // Progress reaches the report only while painting the download page, not on the failed page.
      if (dialog.m_pReport && page == SetupPage::Download) {
        dialog.m_pReport->SetProgress(percent, 0, 0, dialog.m_bUsingBackup);
      }
    } else if (page == SetupPage::Unpack) {
      // Install progress is in tenths of a percent: 537 shows as 53%.
      line = std::to_wstring(dialog.m_nInstallPermille / 10) + L"%";
    }
    if (!line.empty()) {
      RECT text{0, dialog.m_nHeight / 2 - 20, dialog.m_nWidth, dialog.m_nHeight / 2 + 20};
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, dialog.m_clrText[0]);
      // The title font is selected only when one exists, and the old font is put back afterwards.
      HGDIOBJ old = dialog.m_hFontTitle ? SelectObject(dc, dialog.m_hFontTitle) : nullptr;
      DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      if (old) SelectObject(dc, old);
    }
  }
};

}  // namespace

std::unique_ptr<IPagePainter> MakeSimplePagePainter() { return std::make_unique<SimplePagePainter>(); }
