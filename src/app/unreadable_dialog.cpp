#include "app/unreadable_dialog.h"

#include "app/resource.h"
#include "format/messages.h"

namespace tarvik::app {

TUnreadable::TUnreadable(HWND owner) : owner_(owner) { create(IDD_UNREADABLE, owner); }

platform::UnreadableAnswer TUnreadable::ask(std::string_view path, std::string_view reason) {
  set_window_text(item(IDC_UNREADABLE_PATH), path);
  set_window_text(item(IDC_UNREADABLE_REASON), msg::unreadable_reason(reason));
  ::SendMessageW(hwnd(), DM_SETDEFID, IDC_UNREADABLE_RETRY, 0);
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_UNREADABLE_RETRY)), TRUE);
  answer_ = platform::UnreadableAnswer::Cancel;
  show_modal(owner_);
  return answer_;
}

void TUnreadable::ButtonClick(int id) {
  switch (id) {
    case IDC_UNREADABLE_RETRY: answer_ = platform::UnreadableAnswer::Retry; break;
    case IDC_UNREADABLE_SKIP: answer_ = platform::UnreadableAnswer::Skip; break;
    case IDC_UNREADABLE_SKIP_ALL: answer_ = platform::UnreadableAnswer::SkipAll; break;
    case IDCANCEL: answer_ = platform::UnreadableAnswer::Cancel; break;
    default: return;
  }
  end_modal();
}

INT_PTR TUnreadable::handle(UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      set_program_icon(hwnd());
      ::SendMessageW(item(IDC_UNREADABLE_ICON), STM_SETICON,
                     reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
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
