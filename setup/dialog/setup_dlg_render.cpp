// The render thread of the setup dialog: animation frames into the two back buffers.
#include <chrono>
#include <thread>

#include "platform/system.h"
#include "platform/gui/window.h"
#include "setup/dialog/setup_dlg.h"

using namespace platform;

namespace {

unsigned RenderThreadProc(void* argument) {
  if (!argument) return 0;
  static_cast<SetupDlg*>(argument)->RenderLoop();
  return 0;
}

}  // namespace

void SetupDlg::StartRenderThread() {
  if (m_bRenderRunning.exchange(true)) return;
  std::lock_guard<std::mutex> lock(m_threadsMutex);
  m_threads.emplace_back(RenderThreadProc, this);
}

void SetupDlg::RenderLoop() {
  for (;;) {
    RenderFrames();
    m_bRenderRunning = false;
    // A new try may have begun after the last look at the state and before the flag fell:
    // whoever takes the flag back renders (this thread, or the one the new try starts).
    if (m_bClosing || m_eInstall == 3 || m_bRenderRunning.exchange(true)) return;
  }
}

void SetupDlg::RenderFrames() {
  const size_t pixels = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight);
  while (!m_bClosing && m_eInstall != 3) {
    if (m_pFrame.size() != pixels) m_pFrame.assign(pixels, 0);
    const int phase = m_nRenderPhase;
    switch (phase) {
      case 4:
        RenderDownloadStartFrame();
        break;
      case 3:
        RenderFinishFrame();
        break;
      case 1:
      case 2:
        RenderRippleFrame();
        break;
      default:
        RenderPlainFrame();
        break;
    }
    // Closing must not leave the thread waiting for a page that is no longer shown.
    while (m_bBufferReady[m_nRenderIndex] && !m_bClosing) Sleep(1);
    if (m_bClosing) break;
    std::vector<uint32_t>& target = m_pBackBuffer[m_nRenderIndex];
    if (target.size() == pixels) std::copy(m_pFrame.begin(), m_pFrame.end(), target.begin());
    const int i = m_nRenderIndex;
    m_nRenderIndex = 1 - i;
    m_nBufferReveal[i] = phase == 1 || phase == 2 ? m_nRevealRadius : -1;
    m_bBufferReady[i] = 1;
  }
}

void SetupDlg::RenderPlainFrame() {
  {
    // A frame that comes late must not bring the working controls back over a later page.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_eInstall == 1) UpdateCtrlStatus(1);
  }
  FillFrame(WorkFrame(), 0xFFFFFFFFu);
  CopyImage(WorkFrame(), m_bmCircleUnpack, m_ptCircle.x, m_ptCircle.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(GetSetupDlgTuning().renderPauseMs));
  m_nRevealRadius = 0;
  ClearInstallPermille();
}

void SetupDlg::RenderDownloadStartFrame() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_eInstall == 1) UpdateCtrlStatus(1);
  }
  CopyImage(WorkFrame(), m_bmBackground, 0, 0);
  CopyImage(WorkFrame(), m_bmRingEmpty, m_ptCircle.x, m_ptCircle.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(GetSetupDlgTuning().renderPauseMs));
  m_nRevealRadius = 0;
  ClearInstallPermille();
}

void SetupDlg::ClearInstallPermille() {
  // An unpack that began during the frame's pause has moved the phase on, and what it has
  // reported since is newer than this frame: it stays (a report that comes between the two
  // looks makes the exchange fail).
  int32_t seen = m_nInstallPermille;
  const int phase = m_nRenderPhase;
  if (phase != 1 && phase != 2) m_nInstallPermille.compare_exchange_strong(seen, 0);
}

void SetupDlg::RenderFinishFrame() {
  FillFrame(WorkFrame(), 0x42237E);
  CopyImage(WorkFrame(), m_bmFinishOverlay, m_ptCircle.x, m_ptCircle.y, true, 0x42237E);
  CopyImage(WorkFrame(), m_bmFinishBadge, m_ptCircle.x + 50, m_ptCircle.y, true, 0x42237E);
}

void SetupDlg::RenderRippleFrame() {
  const uint32_t now = GetTickCount();
  m_nRevealRadius = NextRevealRadius(m_nRevealRadius, m_nMaxRadius, m_nInstallPermille);
  AdvanceRipples(m_vecRipples, now);
  if (m_pRippleLut.size() != static_cast<size_t>(kRippleLutSize)) m_pRippleLut.assign(kRippleLutSize, 0);
  BuildRippleLut(m_vecRipples, m_pRippleLut.data());
  const size_t pixels = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight);
  if (m_nRevealRadius > 0 && m_pRevealImage.empty()) {
    m_pRevealImage.assign(pixels, 0xFFFFFF);
    CopyImage(FrameView{m_pRevealImage.data(), m_nWidth, m_nHeight}, m_bmFinishPicture, 0, 0);
  }
  RippleFrameInput input;
  input.distance = m_pDistance.size() == pixels ? m_pDistance.data() : nullptr;
  input.lut = m_pRippleLut.data();
  input.centre = m_ptCentre;
  input.revealRadius = m_nRevealRadius;
  input.circleRadius = m_nCircleRadius;
  input.circle = &m_bmCircleUnpack;
  input.circleAt = m_ptCircle;
  input.reveal = m_pRevealImage.empty() ? nullptr : m_pRevealImage.data();
  ComposeRippleFrame(WorkFrame(), input);
}
