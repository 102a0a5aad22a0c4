// Paints the setup dialog's pages. The dialog composes a page into its back buffer under
// its lock and shows it afterwards; the renderer of the animated pages plugs in here.
#pragma once

#include <memory>

#include "platform/canvas.h"

class SetupDlg;

enum class SetupPage {
  Ready,           // state 0
  Download,        // state 1 while downloading
  Unpack,          // state 1 once the download has finished
  Finished,        // state 2
  DownloadFailed,  // state 3
  Alternate,       // states 4 to 7 of the uninstall layouts
};

class IPagePainter {
 public:
  virtual ~IPagePainter() = default;
  // Composes the page into dc, a memory context of the dialog's full client size.
  // Called with the dialog's lock held, from the dialog's thread or the paint-refresh
  // thread, one call at a time.
  virtual void ComposePage(SetupDlg& dialog, platform::HDC dc, SetupPage page) = 0;
};

// Plain pages: the page colour, the dialog's drawn controls and the progress as text. The
// download page also hands its progress to the statistics report.
std::unique_ptr<IPagePainter> MakeSimplePagePainter();
