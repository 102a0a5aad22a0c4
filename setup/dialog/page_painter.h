// Paints the setup dialog's pages. The dialog composes a page into its back buffer under
// its lock and shows it afterwards; the renderer of the animated pages plugs in here.
#pragma once

#include <memory>

#include "platform/gui/canvas.h"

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

// The installer's pages: skin pictures, the download circle, the unpack animation from the
// render thread's back buffers, the page texts and the drawn controls. The download page
// hands its progress and speeds to the statistics report.
std::unique_ptr<IPagePainter> MakePagePainter();

