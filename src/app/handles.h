// Owners of the system's handles the windows make (platform/unique_handle.h), and of a
// window's device context.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include "platform/unique_handle.h"
#include "platform/win32/handles.h"

namespace tarvik::app {

// A font, a bitmap or another GDI object.
using Font = platform::unique_handle<platform::NullIsNone<HFONT, &::DeleteObject>>;
using Bitmap = platform::unique_handle<platform::NullIsNone<HBITMAP, &::DeleteObject>>;
using ImageList = platform::unique_handle<platform::NullIsNone<HIMAGELIST, &::ImageList_Destroy>>;
using Icon = platform::unique_handle<platform::NullIsNone<HICON, &::DestroyIcon>>;
// An item identifier list the shell allocated for the caller.
using Pidl = platform::unique_handle<platform::NullIsNone<LPITEMIDLIST, &::ILFree>>;
// Text the shell allocated with CoTaskMemAlloc for the caller (a known folder's path).
using CoTaskText = platform::unique_handle<platform::NullIsNone<PWSTR, &::CoTaskMemFree>>;

using platform::win32::FindHandle;

// The device context of a window's client area, released to that window.
class WindowDC {
 public:
  explicit WindowDC(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~WindowDC() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// The wait cursor while an object of this lives (a listing, an extraction on the window's
// thread); the arrow again after it.
class WaitCursor {
 public:
  WaitCursor() : previous_(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(previous_ ? previous_ : ::LoadCursorW(nullptr, IDC_ARROW)); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

}  // namespace tarvik::app
