#include "app/window.h"

#include <shellapi.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "app/dpi.h"
#include "app/resource.h"
#include "format/messages.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/win32/handles.h"

namespace tarvik::app {

std::string load_string(UINT id) {
  const wchar_t* text = nullptr;
  const int n = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 ? platform::codepage::narrow(std::wstring_view(text, static_cast<std::size_t>(n)))
               : "";
}

std::string window_text(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return platform::codepage::narrow(text);
}

void set_window_text(HWND hwnd, std::string_view utf8) {
  ::SetWindowTextW(hwnd, platform::codepage::widen(utf8).c_str());
}

bool click_accelerator(HWND parent, wchar_t letter) {
  const auto upper = [](wchar_t c) {
    wchar_t text[2] = {c, 0};
    ::CharUpperBuffW(text, 1);
    return text[0];
  };
  const wchar_t wanted = upper(letter);
  for (HWND child = ::GetWindow(parent, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child) || !::IsWindowEnabled(child)) continue;
    if (!(::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) continue;
    if ((::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) continue;
    const std::wstring caption = platform::codepage::widen(window_text(child));
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
      if (caption[i] != L'&') continue;
      if (caption[i + 1] == L'&') {  // "&&" is an ampersand shown
        ++i;
        continue;
      }
      if (upper(caption[i + 1]) != wanted) break;
      ::SendMessageW(child, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

std::wstring lower(std::wstring text) {
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

LRESULT find_typed(const NMLVFINDITEMW& find, std::size_t count,
                   const std::function<std::wstring(std::size_t)>& name_of) {
  if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz || count == 0) return -1;
  const std::wstring wanted = lower(find.lvfi.psz);
  if (wanted.empty()) return -1;
  const std::size_t start = find.iStart >= 0 ? static_cast<std::size_t>(find.iStart) % count : 0;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = (start + n) % count;
    if (lower(name_of(i)).starts_with(wanted)) return static_cast<LRESULT>(i);
  }
  return -1;
}

INT_PTR Dialog::dialog_result(LRESULT result) {
  ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
  return TRUE;
}

void report_exception(HWND owner, const std::exception* caught) noexcept {
  try {
    const std::string text = caught ? msg::error_text(*caught) : std::string(msg::kUnexpectedError);
    ::MessageBoxW(owner, platform::codepage::widen(text).c_str(),
                  platform::codepage::widen(load_string(IDS_APP_TITLE)).c_str(),
                  MB_OK | MB_ICONERROR);
  } catch (...) {
  }
}

int run_windows_program(int (*body)(const std::vector<std::string>& args)) noexcept {
  try {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const platform::win32::LocalMemory owned(argv);
    for (int i = 1; argv && i < argc; ++i) args.push_back(platform::codepage::narrow(argv[i]));
    return body(args);
  } catch (const std::exception& e) {
    report_exception(nullptr, &e);
  } catch (...) {
    report_exception(nullptr, nullptr);
  }
  return 1;
}

void set_program_icon(HWND window) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(::LoadIconW(instance, MAKEINTRESOURCEW(IDI_TARVIK))));
  ::SendMessageW(window, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_TARVIK), IMAGE_ICON,
                                                       ::GetSystemMetrics(SM_CXSMICON),
                                                       ::GetSystemMetrics(SM_CYSMICON), LR_SHARED)));
}

void modal_loop(HWND window, const std::function<bool()>& done, bool end_at_quit,
                const std::function<bool(const MSG&)>& take) {
  std::optional<WPARAM> quit;
  MSG msg;
  while (!done()) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      quit = msg.wParam;
      if (end_at_quit) break;
      continue;
    }
    if (take && take(msg)) continue;
    if (!::IsDialogMessageW(window, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (quit) ::PostQuitMessage(static_cast<int>(*quit));
}

Dialog::~Dialog() {
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    ::DestroyWindow(hwnd_);
  }
}

void Dialog::create(int template_id, HWND owner) {
  if (!::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(template_id), owner,
                            &Dialog::procedure, reinterpret_cast<LPARAM>(this)))
    throw platform::Error(
        msg::window_not_created("#" + std::to_string(template_id),
                                platform::describe_os_error(static_cast<int>(::GetLastError()))));
}

INT_PTR Dialog::handle(UINT, WPARAM, LPARAM) { return FALSE; }

ModalOwner::ModalOwner(HWND owner) {
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    owner_ = owner;
  }
}

ModalOwner& ModalOwner::operator=(ModalOwner&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void ModalOwner::release() {
  if (owner_) ::EnableWindow(std::exchange(owner_, nullptr), TRUE);
}

void centre_in_work_area(HWND window, HWND after) {
  RECT r;
  ::GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const RECT work = work_area(window);
  ::SetWindowPos(window, after, std::max(work.left, (work.left + work.right - w) / 2),
                 std::max(work.top, (work.top + work.bottom - h) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | (after ? 0 : SWP_NOZORDER));
}

void Dialog::show_modal(HWND owner) {
  if (in_modal_) return;
  if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
  ModalOwner held(owner);
  in_modal_ = true;
  modal_done_ = false;
  ::ShowWindow(hwnd_, SW_SHOW);
  ::SetForegroundWindow(hwnd_);
  const HWND window = hwnd_;
  modal_loop(window, [&] { return modal_done_ || !::IsWindow(window); }, /*end_at_quit=*/true);
  in_modal_ = false;
  held.release();
  if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
  if (owner && ::IsWindowVisible(owner)) ::SetActiveWindow(owner);
}

void Dialog::end_modal() {
  if (in_modal_)
    modal_done_ = true;
  else
    ::ShowWindow(hwnd_, SW_HIDE);
}

INT_PTR CALLBACK Dialog::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lparam);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!self) return FALSE;
  try {
    const INT_PTR result = self->handle(message, wparam, lparam);
    if (message == WM_NCDESTROY) self->hwnd_ = nullptr;
    return result;
  } catch (const std::exception& e) {
    report_exception(hwnd, &e);
  } catch (...) {
    report_exception(hwnd, nullptr);
  }
  return TRUE;
}

INT_PTR ButtonQuestion::handle(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      FormCreate();
      return TRUE;
    case WM_COMMAND:
      // IDOK: Enter where the dialog manager names no button; the default one answers.
      ButtonClick(LOWORD(wparam) == IDOK ? LOWORD(::SendMessageW(hwnd(), DM_GETDEFID, 0, 0))
                                         : LOWORD(wparam));
      return TRUE;
    case WM_CLOSE:
      ButtonClick(IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

}  // namespace tarvik::app
