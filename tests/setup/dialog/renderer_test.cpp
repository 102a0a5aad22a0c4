// The software renderer: the download circle, the ripple animation and reveal disc, the
// pages' texts and the render thread's hand-over of the back buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <list>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "download/downloader.h"
#include "foundation/time_text.h"
#include "platform/gui/png_file.h"
#include "platform/system.h"
#include "reporting/stats_report.h"
#include "setup/dialog/circular_progress.h"
#include "setup/dialog/page_painter.h"
#include "setup/dialog/ripple_animation.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/dialog/setup_dlg.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/setup/dialog/status_downloader.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

constexpr int W = 622, H = 405;

void SolidImage(BMData& image, int width, int height, uint32_t pixel) {
  image.m_nWidth = width;
  image.m_nHeight = height;
  image.m_pPixels = std::make_unique<uint32_t[]>(static_cast<size_t>(width) * height);
  std::fill(image.m_pPixels.get(), image.m_pPixels.get() + static_cast<size_t>(width) * height, pixel);
}

// ---- Circular progress ----

constexpr uint32_t kBack = 0x102030, kEmpty = 0x0000AA, kFull = 0x00AA00;

struct RingProbe {
  int percent;
  // Expected pixel at points of the four quarters, inside the ring's square at (156, 24).
  uint32_t lowerLeft, upperLeft, upperRight, lowerRight;
};

TEST(CircularProgress, FillsClockwiseFromTheBottom) {
  BMData back, empty, full;
  SolidImage(back, W, H, kBack);
  SolidImage(empty, 311, 311, kEmpty);
  SolidImage(full, 311, 311, kFull);
  const POINT circle{156, 24};
  const RingProbe probes[] = {
      {0, kEmpty, kEmpty, kEmpty, kEmpty},
      {25, kFull, kEmpty, kEmpty, kEmpty},
      {50, kFull, kFull, kEmpty, kEmpty},
      {75, kFull, kFull, kFull, kEmpty},
      {100, kFull, kFull, kFull, kFull},
  };
  std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
  for (const RingProbe& probe : probes) {
    SCOPED_TRACE(probe.percent);
    ComposeProgressRing(FrameView{pixels.data(), W, H}, {&back, &empty, &full, circle}, probe.percent);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(circle.y + y) * W + circle.x + x]; };
    EXPECT_EQ(at(40, 270), probe.lowerLeft);
    EXPECT_EQ(at(40, 40), probe.upperLeft);
    EXPECT_EQ(at(270, 40), probe.upperRight);
    EXPECT_EQ(at(270, 270), probe.lowerRight);
    EXPECT_EQ(pixels[0], kBack);  // the page around the circle
    EXPECT_EQ(pixels[static_cast<size_t>(H - 1) * W + W - 1], kBack);
  }
}

TEST(CircularProgress, QuarterGrowsWithThePercent) {
  BMData back, empty, full;
  SolidImage(back, W, H, kBack);
  SolidImage(empty, 311, 311, kEmpty);
  SolidImage(full, 311, 311, kFull);
  std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
  auto fullCount = [&](int percent) {
    ComposeProgressRing(FrameView{pixels.data(), W, H}, {&back, &empty, &full, POINT{156, 24}}, percent);
    return std::count(pixels.begin(), pixels.end(), kFull);
  };
  long last = -1;
  for (int percent = 0; percent <= 100; percent += 5) {
    const long count = fullCount(percent);
    EXPECT_GE(count, last) << percent;
    last = count;
  }
  // An image that failed to load draws nothing: the background stays.
  BMData missing;
  ComposeProgressRing(FrameView{pixels.data(), W, H}, {&back, &missing, &missing, POINT{156, 24}}, 60);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kBack), static_cast<long>(pixels.size()));
}

// ---- Ripples ----

TEST(RippleAnimation, RipplesAreBornGrowFadeAndDie) {
  std::vector<Ripple> ripples;
  AdvanceRipples(ripples, 1000);
  ASSERT_EQ(ripples.size(), 1u);
  EXPECT_EQ(ripples[0].radius, 0);
  AdvanceRipples(ripples, 1699);
  EXPECT_EQ(ripples.size(), 1u);
  EXPECT_EQ(ripples[0].radius, static_cast<int>(699 * 0.178f));
  AdvanceRipples(ripples, 1700);
  EXPECT_EQ(ripples.size(), 2u);  // one every 700 ms
  EXPECT_FLOAT_EQ(ripples[0].alpha, 0.05f);
  // Fading during the last 2000 ms of the life.
  std::vector<Ripple> old{Ripple{}};
  old[0].start = 0;
  AdvanceRipples(old, 4000);
  EXPECT_NEAR(old[0].alpha, 1000 * 2.5e-5, 1e-6);
  EXPECT_EQ(old[0].radius, 712);
  AdvanceRipples(old, 5000);  // the first dies at 5000 ms
  for (const Ripple& r : old) EXPECT_NE(r.start, 0u);
}

TEST(RippleAnimation, LutDarkensInsideEachYoungerRing) {
  std::vector<Ripple> ripples(2);
  ripples[0].radius = 300;
  ripples[1].radius = 100;
  uint32_t lut[kRippleLutSize];
  BuildRippleLut(ripples, lut);
  EXPECT_EQ(lut[500], 0xFFFFFFFFu);  // outside the oldest ring
  const uint32_t band = lut[200] & 0xFF, inner = lut[50] & 0xFF;
  EXPECT_LT(band, 0xFFu);
  EXPECT_LT(inner, band);
  EXPECT_EQ(lut[200], band * 0x01010101u);  // grey, every byte the same
  EXPECT_GT(inner, 0x99u);
}

TEST(RippleAnimation, RevealDiscGrowsOnePixelAFrame) {
  int32_t r = 0;
  for (int frame = 0; frame < 15; ++frame) r = NextRevealRadius(r, 471, 0);
  EXPECT_EQ(r, 15);
  EXPECT_EQ(NextRevealRadius(r, 471, 0), 15);
  int32_t full = 0;
  for (int frame = 0; frame < 600; ++frame) full = NextRevealRadius(full, 471, 1000);
  EXPECT_EQ(full, 471);
  EXPECT_EQ(NextRevealRadius(full, 471, 0), 15);  // drops at once when the target falls
}

TEST(RippleAnimation, FramesAdvanceAndRevealThePicture) {
  std::vector<double> distance(static_cast<size_t>(W) * H);
  const POINT centre{311, 355};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) distance[static_cast<size_t>(y) * W + x] = std::hypot(x - centre.x, y - centre.y);
  std::vector<uint32_t> reveal(distance.size(), 0x42237E);
  BMData circle;
  SolidImage(circle, 311, 311, 0xFFFFFF);  // white is left out
  std::vector<Ripple> ripples;
  uint32_t lut[kRippleLutSize];
  std::vector<uint32_t> first(distance.size()), later(distance.size());
  RippleFrameInput input;
  input.distance = distance.data();
  input.lut = lut;
  input.centre = centre;
  input.circleRadius = 365;
  input.circle = &circle;
  input.circleAt = POINT{156, 24};
  input.reveal = reveal.data();
  AdvanceRipples(ripples, 10000);
  AdvanceRipples(ripples, 10600);
  BuildRippleLut(ripples, lut);
  ComposeRippleFrame(FrameView{first.data(), W, H}, input);
  AdvanceRipples(ripples, 11200);
  BuildRippleLut(ripples, lut);
  input.revealRadius = 40;
  ComposeRippleFrame(FrameView{later.data(), W, H}, input);
  EXPECT_NE(first, later);
  // The ring of the first ripple moved outward: a pixel 150 px from the centre turned grey.
  const size_t ring = static_cast<size_t>(355) * W + 311 - 150;
  EXPECT_EQ(first[ring] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_LT(later[ring] & 0xFF, 0xFFu);
  // The finished picture shows inside the disc only, with an antialiased rim.
  EXPECT_EQ(later[static_cast<size_t>(355) * W + 311], 0x42237Eu);
  EXPECT_EQ(later[static_cast<size_t>(355) * W + 311 - 38], 0x42237Eu);
  EXPECT_NE(later[static_cast<size_t>(355) * W + 311 - 45] & 0xFFFFFF, 0x42237Eu);
}

// ---- Pages ----

class PageRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    SetSetupDlgTuning(FastTuning(1, 5));
    SetSystemDefaultLangIDOverride(0x0409);
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    dialog_->SetStats(std::make_shared<SilentStats>());
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
    dialog_->StopWorkerThreads();  // the tests paint by hand
    window_ = GetDC(hwnd_);
    dc_ = CreateCompatibleDC(window_);
    bitmap_ = CreateCompatibleBitmap(window_, W, H);
    old_ = SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(hwnd_, window_);
    dialog_->m_pDownloader = nullptr;
    SetTickCountSource(nullptr);
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    SetSystemDefaultLangIDOverride(0);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetDialogGlobals();
  }
  std::vector<uint32_t> Compose(SetupPage page) {
    painter_->ComposePage(*dialog_, dc_, page);
    std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
    GetBitmapBits(bitmap_, static_cast<long>(pixels.size() * 4), pixels.data());
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // Composes the page with the text and without it (a blank text), and checks that the two
  // differ, and only inside rect.
  void ExpectTextIn(SetupPage page, int id, RECT rect) {
    SCOPED_TRACE(id);
    ExpectDifferenceIn(Compose(page), ComposeWithBlankText(page, id), rect);
  }
  // The page as it looks with UI text id blank.
  std::vector<uint32_t> ComposeWithBlankText(SetupPage page, int id) {
    // The text tables keep the pointers they are given: the saved text lives as long as the
    // process does.
    static std::list<std::wstring> savedTexts;
    const std::wstring& saved = savedTexts.emplace_back(GetUiText(id));
    const UiTextRow blank[] = {{id, L" "}};
    ApplyUiTextTable(blank, 1);
    std::vector<uint32_t> without = Compose(page);
    const UiTextRow back[] = {{id, saved.c_str()}};
    ApplyUiTextTable(back, 1);
    return without;
  }
  static void ExpectDifferenceIn(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, RECT rect) {
    int inside = 0, outside = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (a[static_cast<size_t>(y) * W + x] == b[static_cast<size_t>(y) * W + x]) continue;
        const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        (in ? inside : outside)++;
      }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
  }

  TempHome home_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  std::unique_ptr<IPagePainter> painter_ = MakePagePainter();
  HWND hwnd_ = nullptr;
  HDC window_ = nullptr, dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(PageRendererTest, DownloadPageTextsFollowTheCounts) {
  SetupDlg& d = *dialog_;
  // One moment for every composition: the speed is not sampled again between the two
  // compositions that are compared, however slowly they run.
  SetTickCountSource([] { return 50000u; });
  d.m_eInstall = 1;
  const RECT row{40, H - 47, W - 40, H - 27};
  ExpectTextIn(SetupPage::Download, 48, row);  // nothing known yet
  StatusDownloader downloader;
  d.m_pDownloader = &downloader;
  downloader.status.total = 1000;
  downloader.status.written = 1000;
  ExpectTextIn(SetupPage::Download, 47, row);  // all written: being checked
  downloader.status.written = 250;
  DownloadItem running;
  running.speed = 4096;
  running.status = 0;
  DownloadItem done;
  done.speed = 999;
  done.status = 2;
  downloader.status.items[0] = running;
  downloader.status.items[1] = done;
  ExpectTextIn(SetupPage::Download, 53, RECT{W / 2 - 150, H - 47, W / 2 + 150, H - 27});
  EXPECT_EQ(d.m_strPercentText, "25%");
  EXPECT_NE(d.m_strSpeedText.find("/s"), std::string::npos);
  ASSERT_NE(d.m_pReport, nullptr);
  const StatsReportFields fields = d.m_pReport->GetFields();
  EXPECT_EQ(fields.progressRate, 25);
  EXPECT_EQ(fields.speed, 4096);  // the running items only
}

TEST_F(PageRendererTest, SpeedIsSampledOnceASecondAndRestartsWithANewDownload) {
  SetupDlg& d = *dialog_;
  d.m_eInstall = 1;
  StatusDownloader downloader;
  d.m_pDownloader = &downloader;
  downloader.status.total = 10000000;
  const uint32_t t0 = GetTickCount() + 100000;
  uint32_t now = t0;
  SetTickCountSource([&] { return now; });
  g_dwDownloadStartTick = t0 - 10000;
  downloader.status.written = 500000;
  Compose(SetupPage::Download);  // the first sample
  now = t0 + 500;
  downloader.status.written = 600000;
  Compose(SetupPage::Download);  // within the second: no sample (else 100000 / 1.5 below)
  now = t0 + 2000;
  downloader.status.written = 700000;
  Compose(SetupPage::Download);
  EXPECT_EQ(d.m_strSpeedText, FormatByteSize(100000) + "/s");
  EXPECT_EQ(d.m_pReport->GetFields().averageSpeed, 700000 / 12);
  // A retry starts counting from nothing: no wrapped-around speed.
  now = t0 + 4000;
  downloader.status.written = 1000;
  Compose(SetupPage::Download);
  EXPECT_EQ(d.m_strSpeedText, FormatByteSize(0) + "/s");
}

TEST_F(PageRendererTest, FailedPageShowsTheRetryTextOnAPlainBand) {
  dialog_->m_eInstall = 3;
  dialog_->UpdateCtrlStatus(3);
  ASSERT_NE(dialog_->m_bmRingFailed.m_pPixels, nullptr);  // the skin's own failed picture
  const RECT band{30, dialog_->m_ptCircle.y + 80, W - 30, dialog_->m_ptCircle.y + 160};
  ExpectTextIn(SetupPage::DownloadFailed, 44, band);
  // The picture leaves the text's band to the page's white: no ring or mark behind the text.
  const std::vector<uint32_t> plain = ComposeWithBlankText(SetupPage::DownloadFailed, 44);
  int covered = 0;
  for (int y = band.top; y < band.bottom; ++y)
    for (int x = band.left; x < band.right; ++x) covered += plain[static_cast<size_t>(y) * W + x] != 0xFFFFFFu;
  EXPECT_EQ(covered, 0);
  // LUMENIX_SCREENSHOT_DIR keeps the page to look at.
  if (const char* folder = std::getenv("LUMENIX_SCREENSHOT_DIR")) {
    EXPECT_TRUE(WritePngFile(std::string(folder) + "/failed-page.png", Compose(SetupPage::DownloadFailed), W, H));
  }
}

// The failed page's line says what failed: the download (text 44, with the web site), an
// unpack into a folder that could not be written (33) or onto a full disk (34), or nothing
// after any other failed unpack, whose "Install Failed!" box has said it.
TEST_F(PageRendererTest, FailedPageSaysWhatFailed) {
  dialog_->m_eInstall = 3;
  dialog_->UpdateCtrlStatus(3);
  const RECT band{30, dialog_->m_ptCircle.y + 80, W - 30, dialog_->m_ptCircle.y + 160};
  const struct {
    const char* cause;
    int text;
  } causes[] = {{"download", 44}, {"folder not writable", 33}, {"disk full", 34}, {"other unpack failure", 0}};
  for (const auto& c : causes) {
    SCOPED_TRACE(c.cause);
    dialog_->m_nFailedPageText = c.text;
    const std::vector<uint32_t> page = Compose(SetupPage::DownloadFailed);
    for (int id : {33, 34, 44}) {
      if (id == c.text) {
        ExpectTextIn(SetupPage::DownloadFailed, id, band);
      } else {
        EXPECT_TRUE(page == ComposeWithBlankText(SetupPage::DownloadFailed, id)) << "text " << id << " shown";
      }
    }
    int drawn = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = band.left; x < band.right; ++x) drawn += page[static_cast<size_t>(y) * W + x] != 0xFFFFFFu;
    EXPECT_EQ(drawn > 0, c.text != 0);
  }
}

TEST_F(PageRendererTest, UnpackPageShowsReadyBuffersWithThePercentage) {
  SetupDlg& d = *dialog_;
  d.m_eInstall = 1;
  d.m_bDownloadFinished = true;
  std::fill(d.m_pBackBuffer[0].begin(), d.m_pBackBuffer[0].end(), 0x203040u);
  std::fill(d.m_pBackBuffer[1].begin(), d.m_pBackBuffer[1].end(), 0x203040u);
  d.m_nInstallPermille = 999;
  d.m_nRenderPhase = 3;
  d.m_bBufferReady[0] = 1;
  const std::vector<uint32_t> plain = Compose(SetupPage::Unpack);
  EXPECT_EQ(d.m_bBufferReady[0], 0);  // shown: handed back to the render thread
  EXPECT_EQ(d.m_nPaintIndex, 1);
  EXPECT_EQ(plain[static_cast<size_t>(200) * W + 10], 0x203040u);
  d.m_nRenderPhase = 1;
  d.m_bBufferReady[1] = 1;
  const std::vector<uint32_t> withText = Compose(SetupPage::Unpack);
  ExpectDifferenceIn(withText, plain, RECT{W / 2 - 50, H - 80, W / 2 + 50, H - 20});
  // No buffer ready: nothing is drawn on this refresh.
  const RECT all{0, 0, W, H};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(Compose(SetupPage::Unpack)[static_cast<size_t>(200) * W + 10], 0u);
}

TEST_F(PageRendererTest, ReadyPageWithTheOptionsPanelOpen) {
  SetupDlg& d = *dialog_;
  d.OnBtnOptions();
  RECT client;
  GetClientRect(hwnd_, &client);
  ASSERT_EQ(client.bottom, H + 175);
  HDC dc = CreateCompatibleDC(window_);
  HBITMAP bitmap = CreateCompatibleBitmap(window_, W, client.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  painter_->ComposePage(d, dc, SetupPage::Ready);
  EXPECT_EQ(GetPixel(dc, 2, client.bottom - 2), 0xFFFEFCu);  // the panel
  EXPECT_EQ(GetPixel(dc, 2, H - 2), 0xFDFBF7u);              // the footer
  ASSERT_NE(d.m_bmBackground.m_pPixels, nullptr);
  EXPECT_EQ(GetPixel(dc, 300, 2), PixelToColorRef(d.m_bmBackground.m_pPixels[300]));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The painter keeps its bitmap between frames and composes the download circle again only
// when the percent changes; another page painted in between never leaves its picture behind.
TEST_F(PageRendererTest, KeptPicturesFollowThePercentAndThePage) {
  SetupDlg& d = *dialog_;
  d.m_eInstall = 1;
  d.m_nDownloadPercent = 30;
  const std::vector<uint32_t> at30 = Compose(SetupPage::Download);
  d.m_nDownloadPercent = 60;
  const std::vector<uint32_t> at60 = Compose(SetupPage::Download);
  EXPECT_NE(at30, at60);
  d.m_nDownloadPercent = 30;
  EXPECT_EQ(Compose(SetupPage::Download), at30);
  for (const SetupPage other : {SetupPage::Ready, SetupPage::DownloadFailed, SetupPage::Finished}) {
    SCOPED_TRACE(static_cast<int>(other));
    EXPECT_NE(Compose(other), at30);
    EXPECT_EQ(Compose(SetupPage::Download), at30);
  }
}

// A page painted again unchanged hands nothing to the display; a new percent hands only the
// circle's part of it.
TEST_F(PageRendererTest, UnchangedPageHandsNothingToTheDisplay) {
  SetupDlg& d = *dialog_;
  d.m_eInstall = 1;
  d.m_nDownloadPercent = 40;
  d.OnPaint();
  TakePresentedRect(hwnd_);
  d.OnPaint();
  const RECT same = TakePresentedRect(hwnd_);
  EXPECT_TRUE(same.right <= same.left || same.bottom <= same.top);
  d.m_nDownloadPercent = 41;
  d.OnPaint();
  const RECT changed = TakePresentedRect(hwnd_);
  EXPECT_LT(changed.left, changed.right);
  EXPECT_LT(changed.top, changed.bottom);
  EXPECT_GE(changed.left, d.m_ptCircle.x);
  EXPECT_GE(changed.top, d.m_ptCircle.y);
  EXPECT_LE(changed.right, d.m_ptCircle.x + 312);
  EXPECT_LE(changed.bottom, d.m_ptCircle.y + 311);
}

// A download-start frame clears the unpack progress after its pause, unless the unpack has
// begun meanwhile: what the unpack reported stays (else its page would go back to 0 %).
TEST_F(PageRendererTest, AFrameOfTheDownloadLeavesTheProgressOfAnUnpackThatBeganDuringItsPause) {
  SetupDlg& d = *dialog_;
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.renderPauseMs = 200;
  SetSetupDlgTuning(tuning);
  d.m_pFrame.assign(static_cast<size_t>(d.m_nWidth) * d.m_nHeight, 0);
  d.m_nRenderPhase = 4;
  d.m_nInstallPermille = 400;  // left by an earlier try
  d.RenderDownloadStartFrame();
  EXPECT_EQ(d.m_nInstallPermille, 0);
  std::thread frame([&] { d.RenderDownloadStartFrame(); });
  d.m_nRenderPhase = 1;
  d.m_nInstallPermille = 1000;
  frame.join();
  EXPECT_EQ(d.m_nInstallPermille, 1000);
}

TEST_F(PageRendererTest, RenderThreadFillsBothBuffersAndStopsOnClose) {
  SetupDlg& d = *dialog_;
  d.m_bClosing = false;
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.renderPauseMs = 1;
  SetSetupDlgTuning(tuning);
  d.m_eInstall = 1;
  d.m_nRenderPhase = 4;
  d.StartRenderThread();
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return d.m_bBufferReady[0] && d.m_bBufferReady[1]; }));
  // The unpack animation: each frame shown lets the render thread fill the buffer again.
  d.m_bDownloadFinished = true;
  d.m_nRenderPhase = 1;
  d.m_nInstallPermille = 1000;
  for (int shown = 0; shown < 6; ++shown) {
    const int index = d.m_nPaintIndex;
    ASSERT_TRUE(waitFor([&] { return d.m_bBufferReady[index].load() == 1; }));
    Compose(SetupPage::Unpack);
  }
  d.StopWorkerThreads();  // joins the render thread, also while it waits for a buffer
  EXPECT_GT(d.m_nRevealRadius, 0);
}

}  // namespace
