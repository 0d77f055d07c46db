// Helpers of the tests that open real windows (the program's and the context menu's), under
// Wine with a (virtual) X display.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

namespace tarvik::test {

// Under Wine the windows need an X display; scripts/test starts a virtual one.
inline bool no_display() {
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine && ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}
#define NEED_DISPLAY()              \
  if (::tarvik::test::no_display()) \
  GTEST_SKIP() << "no display: run through scripts/test, which starts Xvfb"

// The dots per inch the window is drawn at.
inline int dpi_of(HWND hwnd) {
  HDC dc = ::GetDC(hwnd);
  const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ::ReleaseDC(hwnd, dc);
  return dpi;
}

// Serves the thread's messages until `done()` holds or `guard_ms` have passed (a guard only:
// never a wait the test relies on); what done() says at the end. A WM_QUIT ends the wait and
// is posted again for the loop that owns it.
inline bool serve_messages_until(const std::function<bool()>& done, DWORD guard_ms = 30000) {
  const ULONGLONG guard = ::GetTickCount64() + guard_ms;
  MSG m;
  while (!done() && ::GetTickCount64() < guard) {
    if (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
  }
  return done();
}

// Where `child` lies in the client area of `parent`.
inline RECT rect_in(HWND parent, HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Every control of the window, by its id: where it lies in the client area.
inline std::map<int, RECT> control_places(HWND window) {
  std::map<int, RECT> places;
  for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    places[::GetDlgCtrlID(c)] = rect_in(window, c);
  return places;
}

// The height of the font a control draws with, in pixels.
inline LONG font_height(HWND control) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return std::abs(font.lfHeight);
}

// The frame of `window` (title bar and borders included) is no larger than the screen's work
// area.
inline ::testing::AssertionResult fits_work_area(HWND window) {
  RECT work{}, frame{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::GetWindowRect(window, &frame);
  if (frame.right - frame.left <= work.right - work.left &&
      frame.bottom - frame.top <= work.bottom - work.top)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "frame " << frame.right - frame.left << "x" << frame.bottom - frame.top
         << " larger than the work area " << work.right - work.left << "x"
         << work.bottom - work.top;
}

// Calls `tick` every `ms` milliseconds from whatever message loop the window thread runs (a
// modal dialog's, the progress dialog's) until it returns true. A tick that opens a loop of its
// own is not entered again meanwhile.
// `key` pressed with Ctrl held, as `window` gets it (WM_KEYDOWN, the keyboard state saying Ctrl).
inline void press_with_ctrl(HWND window, WPARAM key) {
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  ::SetKeyboardState(keys);
  ::SendMessageW(window, WM_KEYDOWN, key, 0);
  keys[VK_CONTROL] = 0;
  ::SetKeyboardState(keys);
}

class Ticker {
 public:
  Ticker(UINT ms, std::function<bool()> tick) : tick_(std::move(tick)) {
    current() = this;
    id_ = ::SetTimer(nullptr, 0, ms, &Ticker::proc);
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker() {
    ::KillTimer(nullptr, id_);
    current() = nullptr;
  }
  bool done() const { return done_; }

 private:
  static Ticker*& current() {
    static Ticker* t = nullptr;
    return t;
  }
  static void CALLBACK proc(HWND, UINT, UINT_PTR id, DWORD) {
    Ticker* t = current();
    if (!t || t->done_ || id != t->id_ || t->busy_) return;
    t->busy_ = true;
    t->done_ = t->tick_();
    t->busy_ = false;
  }
  std::function<bool()> tick_;
  UINT_PTR id_ = 0;
  bool done_ = false;
  bool busy_ = false;
};

}  // namespace tarvik::test
