// Owners of the system's handles the windows make: each is freed once, by its owner's
// destructor, with the call its kind needs. `get()` lends the handle; `reset(h)` takes a new one
// and frees the old.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <type_traits>

namespace tarvik::app {

namespace detail {
struct GdiObjectFree {
  void operator()(void* object) const { ::DeleteObject(static_cast<HGDIOBJ>(object)); }
};
struct ImageListFree {
  void operator()(_IMAGELIST* list) const { ::ImageList_Destroy(list); }
};
struct IconFree {
  void operator()(HICON__* icon) const { ::DestroyIcon(icon); }
};
struct FindFree {
  void operator()(void* find) const { ::FindClose(find); }
};
}  // namespace detail

// A font, a bitmap or another GDI object.
template <class Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : owned_(handle) {}
  Handle get() const { return static_cast<Handle>(owned_.get()); }
  void reset(Handle handle = nullptr) { owned_.reset(handle); }
  explicit operator bool() const { return owned_ != nullptr; }

 private:
  std::unique_ptr<void, detail::GdiObjectFree> owned_;
};

using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;
using ImageList = std::unique_ptr<_IMAGELIST, detail::ImageListFree>;
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, detail::IconFree>;

// A search of FindFirstFileW: INVALID_HANDLE_VALUE is none.
class FindHandle {
 public:
  explicit FindHandle(HANDLE find) : owned_(find == INVALID_HANDLE_VALUE ? nullptr : find) {}
  HANDLE get() const { return owned_.get(); }
  explicit operator bool() const { return owned_ != nullptr; }

 private:
  std::unique_ptr<void, detail::FindFree> owned_;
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
