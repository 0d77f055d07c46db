// The one owner of an operating system's handle: freed once, by the owner's destructor, with
// the call its kind needs. A kind is a Traits type:
//   using Handle = ...;                          the handle's type
//   static Handle invalid() noexcept;            the value that owns nothing
//   static void close(Handle handle) noexcept;   frees a handle that is not invalid()
// `get()` lends the handle; `release()` gives it up unfreed; `reset(h)` frees the old and takes
// `h`. Move-only.
#pragma once

#include <utility>

namespace tarvik::platform {

template <class Traits>
class unique_handle {
 public:
  using Handle = typename Traits::Handle;

  unique_handle() noexcept = default;
  explicit unique_handle(Handle handle) noexcept : handle_(handle) {}
  ~unique_handle() { reset(); }
  unique_handle(unique_handle&& other) noexcept : handle_(other.release()) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != Traits::invalid(); }
  Handle release() noexcept { return std::exchange(handle_, Traits::invalid()); }
  void reset(Handle handle = Traits::invalid()) noexcept {
    const Handle old = std::exchange(handle_, handle);
    if (old != Traits::invalid()) Traits::close(old);
  }

 private:
  Handle handle_ = Traits::invalid();
};

// The kind of most handles: null owns nothing, the call `Close` frees one.
template <class H, auto Close>
struct NullIsNone {
  using Handle = H;
  static Handle invalid() noexcept { return nullptr; }
  static void close(Handle handle) noexcept { Close(handle); }
};

}  // namespace tarvik::platform
