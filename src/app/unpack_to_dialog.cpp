#include "app/unpack_to_dialog.h"

#include <objbase.h>
#include <shlobj.h>

#include "app/handles.h"
#include "app/resource.h"
#include "format/messages.h"
#include "format/fields.h"
#include "format/names.h"
#include "platform/codepage.h"

namespace tarvik::app {

namespace {

// SHBrowseForFolder opens at the folder given as its lParam.
int CALLBACK open_at(HWND window, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED) ::SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
  return 0;
}

}  // namespace

TUnpackTo::TUnpackTo(HWND owner, platform::Ui& prompts) : owner_(owner), prompts_(prompts) {
  create(IDD_UNPACK_TO, owner);
}

void TUnpackTo::FormCreate() { set_program_icon(hwnd()); }

std::optional<std::string> TUnpackTo::choose(const std::string& proposed, const std::string& base) {
  base_ = base;
  chosen_.reset();
  set_window_text(item(IDC_UNPACK_TO_FOLDER), proposed);
  ::SendMessageW(hwnd(), DM_SETDEFID, IDOK, 0);
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_UNPACK_TO_FOLDER)), TRUE);
  show_modal(owner_);
  return chosen_;
}

void TUnpackTo::BrowseClick() {
  std::string typed(format::trim(window_text(item(IDC_UNPACK_TO_FOLDER))));
  while (typed.size() > 3 && typed.back() == '\\') typed.pop_back();
  // The dialog opens at the nearest folder that is there; the last name typed is kept.
  const std::string name(format::file_name_part(typed));
  std::wstring start = platform::codepage::widen_path(std::string(format::folder_part(typed)));
  const std::wstring title = platform::codepage::widen(load_string(IDS_UNPACK_TO_BROWSE_TITLE));
  BROWSEINFOW info{};
  info.hwndOwner = hwnd();
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = &open_at;
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  // The new style of the folder dialog needs COM on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const Pidl chosen(::SHBrowseForFolderW(&info));
  if (SUCCEEDED(com)) ::CoUninitialize();
  wchar_t path[MAX_PATH * 4] = {};
  if (!chosen || !::SHGetPathFromIDListEx(chosen.get(), path, static_cast<DWORD>(std::size(path)), 0))
    return;
  const std::string folder = platform::codepage::narrow(path);
  set_window_text(item(IDC_UNPACK_TO_FOLDER), name.empty() ? folder : format::join_path(folder, name));
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDOK)), TRUE);
}

void TUnpackTo::OkClick() {
  std::string typed(format::trim(window_text(item(IDC_UNPACK_TO_FOLDER))));
  while (typed.size() > 3 && typed.back() == '\\') typed.pop_back();
  if (typed.empty()) {
    prompts_.show_message(msg::kNoTargetFolder);
    ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_UNPACK_TO_FOLDER)), TRUE);
    return;
  }
  chosen_ = format::full_path(base_, typed);
  end_modal();
}

void TUnpackTo::ButtonClick(int id) {
  switch (id) {
    case IDOK: OkClick(); break;
    case IDC_UNPACK_TO_BROWSE: BrowseClick(); break;
    case IDCANCEL: end_modal(); break;
  }
}

}  // namespace tarvik::app
