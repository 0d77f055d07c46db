#include "app/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "app/bar.h"
#include "app/dpi.h"
#include "app/info_dialogs.h"
#include "app/layout.h"
#include "app/resource.h"
#include "app/unpack_to_dialog.h"
#include "format/encryption.h"
#include "format/fields.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "requests/operations.h"
#include "requests/recovery.h"
#include "requests/registration.h"
#include "requests/request_line.h"

namespace tarvik::app {

namespace {

constexpr UINT kEdit1Limit = format::kMaxArchiveNameChars;  // characters typed into the name
// The password field takes the longest password of either mode: a plain one over 12 characters
// is refused with its message, never cut.
constexpr UINT kPasswordLimit = format::kMaxEncryptionPasswordChars;
constexpr UINT kVolumeSizeLimit = 7;    // digits of the volume size in kilobytes
constexpr int kSmallIcon = 16;         // pixels at 96 dots

// The choice "Формат" and the kind of archive of each of its lines.
constexpr UINT kFormatCaptions[] = {IDS_MAIN_FORMAT_KZV, IDS_MAIN_FORMAT_ZIP};
constexpr pack::ArchiveFormat kFormats[] = {pack::ArchiveFormat::Kzv, pack::ArchiveFormat::Zip};
// The choice "Сжатие" and the level of each of its lines.
constexpr UINT kLevelCaptions[] = {IDS_MAIN_LEVEL_FAST, IDS_MAIN_LEVEL_NORMAL, IDS_MAIN_LEVEL_MAXIMAL};
constexpr int kLevels[] = {pack::kFastLevel, pack::kDefaultLevel, pack::kMaximalLevel};
constexpr WPARAM kNormalChoice = 1;
// The choice "Данные для восстановления" and the per cent of each of its lines.
constexpr UINT kRecoveryCaptions[] = {IDS_MAIN_RECOVERY_NONE, IDS_MAIN_RECOVERY_5, IDS_MAIN_RECOVERY_10,
                                      IDS_MAIN_RECOVERY_20};
static_assert(std::size(kRecoveryCaptions) == std::size(requests::kRecoveryChoices));
// The choice "Замена файлов": what an extraction does with a file already there.
constexpr UINT kReplaceCaptions[] = {IDS_MAIN_REPLACE_ASK, IDS_MAIN_REPLACE_ALL, IDS_MAIN_REPLACE_NONE};
constexpr ops::ReplacePolicy kReplacePolicies[] = {
    ops::ReplacePolicy::Ask, ops::ReplacePolicy::Replace, ops::ReplacePolicy::Skip};

DWORD style_of(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)); }
DWORD ex_style_of(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)); }

// A Windows attribute word that marks no entry the user packs: hidden, system, folder and
// archive together (a shell folder of the system).
constexpr DWORD kSystemFolderAttributes = 54;

bool checked(HWND box) { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Characters no Windows file name can hold.
constexpr std::wstring_view kNotInNames = L"\\/:*?\"<>|";

// The volume labels of the drives, read off the window's thread (read_drive_labels).
constexpr UINT kDriveLabels = WM_APP + 10;
// A folder read off the window's thread (read_folder_later).
constexpr UINT kFolderRead = WM_APP + 11;
// After the list has opened its rename box: the name without its extension is selected there.
constexpr UINT kRenameBoxOpened = WM_APP + 12;
// A name refused by the rename: the box opens again on the row with the name typed.
constexpr UINT kRenameAgain = WM_APP + 13;
// The tags of those messages: unique in the run, so that a message for a window closed since
// is not taken by a later one given the same handle.
WPARAM new_tag() {
  static WPARAM last = 0;
  return ++last;
}

}  // namespace

TMain::TMain() { create(IDD_MAIN, nullptr); }

INT_PTR TMain::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      FormCreate();
      return FALSE;  // hidden until shown: show() gives the file list the focus
    case WM_COMMAND:
      command(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_ACTIVATE:
      activated(LOWORD(wparam) != WA_INACTIVE);
      return TRUE;
    case WM_SIZE:  // the status bar keeps to the bottom
      ::SendMessageW(control(IDC_STATUSBAR1), WM_SIZE, 0, 0);
      return FALSE;
    case WM_DPICHANGED:
      dpi_changed(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return TRUE;
    case WM_NOTIFY:
      return dialog_result(notify(*reinterpret_cast<NMHDR*>(lparam)));
    case WM_DROPFILES:
      drop_files(reinterpret_cast<HDROP>(wparam));
      return TRUE;
    case kFolderRead:
      folder_read(wparam, take_folder_read(lparam));
      return TRUE;
    case kDriveLabels:
      drive_labels_read(wparam, take_drive_labels(lparam));
      return TRUE;
    case kRenameBoxOpened:
      select_name_stem();
      return TRUE;
    case kRenameAgain:
      rename_again(static_cast<int>(wparam));
      return TRUE;
    case WM_MEASUREITEM:
      return measure_item(*reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
    case WM_DRAWITEM:
      return draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
    case WM_CLOSE:  // the title bar's close button or Alt+F4: the program ends
      ::DestroyWindow(hwnd());
      return TRUE;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

void TMain::activated(bool active) {
  // The control that had the focus gets it back when the window is active again (after a
  // message box, a dialog, another program); the file list when there was none.
  clicks_on_row_ = 0;  // a click that activates the window renames nothing
  if (!active) {
    HWND focus = ::GetFocus();
    if (focus && ::IsChild(hwnd(), focus)) focus_ = focus;
  } else if (!::IsIconic(hwnd())) {
    focus_list_if_lost();
    ::SetFocus(focus_);
  }
}

void TMain::folder_read(WPARAM tag, std::unique_ptr<FolderRead> read) {
  if (tag != reads_ || !reading_) return;  // another folder was asked for since
  const Reading done = std::move(*reading_);
  reading_.reset();
  if (read->error) {
    show_message(msg::cannot_open(read->path, platform::describe_os_error(read->error)));
    box_.show(folder_);  // the box goes back to the folder still shown
    return;
  }
  show_folder(read->folder, std::move(read->entries));
  if (done.then) done.then();
}

void TMain::drive_labels_read(WPARAM tag, const DriveLabels& labels) {
  if (tag == drives_shown_ && folder_ == kMyComputer) list_.relabel_drives(labels);
}

// The folder box's rows are drawn by the window: measured when its font changes (at creation
// they are fitted after), drawn each time.
bool TMain::measure_item(MEASUREITEMSTRUCT& item) {
  if (item.CtlType != ODT_COMBOBOX || item.CtlID != IDC_SHELLCOMBOBOX1 || !box_.hwnd())
    return false;
  box_.measure(item);
  return true;
}

bool TMain::draw_item(const DRAWITEMSTRUCT& item) {
  if (item.CtlType != ODT_COMBOBOX || item.CtlID != IDC_SHELLCOMBOBOX1 || !box_.hwnd())
    return false;
  box_.draw(item);
  return true;
}

int TMain::layout_dpi(int dpi, const RECT& work) const {
  return fitting_dpi(layout::kMainClient, style_of(hwnd()), ex_style_of(hwnd()), true, work, dpi);
}

void TMain::place_window(const RECT& work, std::optional<POINT> corner) {
  RECT frame{0, 0, scaled(layout::kMainClient.cx, dpi_), scaled(layout::kMainClient.cy, dpi_)};
  ::AdjustWindowRectEx(&frame, style_of(hwnd()), TRUE, ex_style_of(hwnd()));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const POINT at = corner.value_or(POINT{std::max(work.left, (work.left + work.right - width) / 2),
                                         std::max(work.top, (work.top + work.bottom - height) / 2)});
  ::SetWindowPos(hwnd(), nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The menu may take more than one line on a narrow frame: the client area decides.
  RECT client;
  ::GetClientRect(hwnd(), &client);
  if (client.bottom != scaled(layout::kMainClient.cy, dpi_)) {
    ::SetWindowPos(hwnd(), nullptr, 0, 0, width, height + scaled(layout::kMainClient.cy, dpi_) - client.bottom,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
}

void TMain::set_status_parts() {
  int edges[3], right = 0;
  for (int i = 0; i < 3; ++i) edges[i] = right += scaled(layout::kStatusPanels[i], dpi_);
  edges[2] = -1;  // the last panel runs to the edge
  ::SendMessageW(control(IDC_STATUSBAR1), SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
}

// The window moved to a monitor of other dots (or the user changed them): laid out again at the
// new dots, fitted to that monitor's work area, where the system put it.
void TMain::dpi_changed(int dpi, const RECT& suggested) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT work = work_area(hwnd());
  if (::GetMonitorInfoW(::MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor))
    work = monitor.rcWork;
  const int layout = layout_dpi(dpi, work);
  if (layout != dpi_) {
    Font font = message_font(layout);
    rescale_children(hwnd(), dpi_, layout, font.get());
    box_.fit_rows(font.get(), layout);
    centre_folder_box();
    font_ = std::move(font);  // the controls hold the new one: the old one may go
    dpi_ = layout;
    list_.fit_columns(dpi_);
    set_status_parts();
    set_pack_glyph();
  }
  place_window(work, POINT{suggested.left, suggested.top});
}

void TMain::centre_folder_box() {
  RECT back, box;
  ::GetWindowRect(control(IDC_MAIN_BITBTN2), &back);
  ::GetWindowRect(box_.hwnd(), &box);
  ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&back), 2);
  ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&box), 2);
  ::SetWindowPos(box_.hwnd(), nullptr, box.left, back.top + ((back.bottom - back.top) - (box.bottom - box.top)) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMain::FormCreate() {
  HWND window = hwnd();
  set_program_icon(window);
  ::DragAcceptFiles(window, TRUE);  // files dropped from the Explorer: drop_files
  // The system's message font, which every window of the program has, at the monitor's dots or
  // at fewer where the window would not fit its work area.
  const RECT work = work_area(window);
  dpi_ = layout_dpi(window_dpi(window), work);
  font_ = message_font(dpi_);
  set_font_of_controls(window, font_.get());
  // The lines of the choices first: the open lists are made as high as they need.
  fill_choices(control(IDC_MAIN_FORMAT), kFormatCaptions, 0);
  fill_choices(control(IDC_MAIN_LEVEL), kLevelCaptions, kNormalChoice);
  fill_choices(control(IDC_MAIN_REPLACE), kReplaceCaptions, 0);
  fill_choices(control(IDC_MAIN_RECOVERY), kRecoveryCaptions, 0);
  // 807 x 504 of client area, centred in the work area.
  fit_dialog(window, IDD_MAIN, layout::kMainClient, dpi_, work);
  place_window(work, std::nullopt);
  set_status_parts();

  // The folder box's rows follow the font and its icons; the box is centred on "Назад".
  box_.attach(control(IDC_SHELLCOMBOBOX1), font_.get(), dpi_);
  centre_folder_box();
  list_.attach(control(IDC_SHELLLISTVIEW1), font_.get(), dpi_);
  set_pack_glyph();

  set_window_text(control(IDC_EDIT1), "arhiv");
  ::SendMessageW(control(IDC_EDIT1), EM_LIMITTEXT, kEdit1Limit, 0);
  ::SendMessageW(control(IDC_MASKEDIT1), EM_LIMITTEXT, kPasswordLimit, 0);
  ::SendMessageW(control(IDC_MAIN_PASSWORD_REPEAT), EM_LIMITTEXT, kPasswordLimit, 0);
  ::SendMessageW(control(IDC_MASKEDIT2), EM_LIMITTEXT, kVolumeSizeLimit, 0);

  // My Computer, whose drives are asked when the window is shown there (a request may never
  // show it, or show another folder).
  box_.show(folder_);
}

void TMain::fill_choices(HWND box, std::span<const UINT> captions, WPARAM chosen) {
  for (UINT caption : captions)
    ::SendMessageW(
        box, CB_ADDSTRING, 0,
        reinterpret_cast<LPARAM>(platform::codepage::widen(load_string(caption)).c_str()));
  ::SendMessageW(box, CB_SETCURSEL, chosen, 0);
}

void TMain::set_pack_glyph() {
  // "Упаковать" carries the program's icon above its caption, a small icon at the window's dots.
  const int glyph = scaled(kSmallIcon, dpi_);
  ImageList glyphs{::ImageList_Create(glyph, glyph, ILC_COLOR32 | ILC_MASK, 1, 0)};
  const Icon icon{static_cast<HICON>(::LoadImageW(
      ::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TARVIK), IMAGE_ICON, glyph, glyph, 0))};
  if (!icon || !glyphs) return;
  ::ImageList_AddIcon(glyphs.get(), icon.get());
  BUTTON_IMAGELIST images{glyphs.get(), {0, scaled(2, dpi_), 0, 0}, BUTTON_IMAGELIST_ALIGN_TOP};
  ::SendMessageW(control(IDC_MAIN_BITBTN5), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
  glyphs_ = std::move(glyphs);  // the button holds the new list: the old one may go
}

void TMain::command(int id, int code) {
  switch (id) {
    case IDC_MAIN_BITBTN5: if (code == BN_CLICKED) BitBtn5Click(); return;
    case IDC_MAIN_BITBTN1: if (code == BN_CLICKED) BitBtn1Click(); return;
    case IDC_MAIN_BITBTN4: if (code == BN_CLICKED) BitBtn4Click(); return;
    case IDC_MAIN_BITBTN3: if (code == BN_CLICKED) BitBtn3Click(); return;
    case IDC_MAIN_BITBTN6: if (code == BN_CLICKED) BitBtn6Click(); return;
    case IDC_MAIN_BITBTN2: if (code == BN_CLICKED) BitBtn2Click(); return;
    case IDC_CHECKBOX2: if (code == BN_CLICKED) CheckBox2Click(); return;
    case IDC_MASKEDIT1: if (code == EN_CHANGE) encryption_choice_changed(); return;
    case IDC_MAIN_ENCRYPT: if (code == BN_CLICKED) encryption_choice_changed(); return;
    case IDC_MAIN_FORMAT: if (code == CBN_SELCHANGE) format_choice_changed(); return;
    case IDC_SHELLCOMBOBOX1:
      if (code == CBN_SELENDOK) ShellComboBox1Change();
      if (code == CBN_KILLFOCUS) box_.restore_text();  // a path typed but not entered is dropped
      return;
    case IDM_TEST: TestClick(); return;
    case IDM_UNPACK_TO: UnpackToClick(); return;
    case IDM_N1: N1Click(); return;
    case IDM_N7: N7Click(); return;
    case IDM_N5: N5Click(); return;
    case IDM_N6: N6Click(); return;
    case IDM_N8: N8Click(); return;
    case IDM_N2: N2Click(); return;
    case IDOK:
      // Enter, which the window's dialog keys turn into IDOK: in the file list it opens the
      // focused folder, as a double-click does; in the folder box the path typed there; in a
      // field of the options it packs, as "Упаковать", the default button, does.
      if (::GetFocus() == list()) ShellListView1DblClick(ListView_GetNextItem(list(), -1, LVNI_FOCUSED));
      if (box_.has_focus()) go_to_typed();
      if (in_option_field(::GetFocus())) BitBtn5Click();
      return;
    case IDCANCEL:
      if (box_.has_focus()) box_.restore_text();  // Esc: what was typed is dropped
      return;
  }
}

LRESULT TMain::notify(NMHDR& header) {
  if (header.idFrom != IDC_SHELLLISTVIEW1) return 0;
  LRESULT result = 0;
  if (list_.notify(header, result)) return result;
  switch (header.code) {
    case NM_CLICK:
      count_click(reinterpret_cast<const NMITEMACTIVATE&>(header).iItem);
      ShellListView1Click();
      return 0;
    case LVN_ITEMCHANGED:
      ShellListView1Changed(reinterpret_cast<const NMLISTVIEW&>(header));
      return 0;
    case LVN_ITEMACTIVATE:
      ShellListView1DblClick(reinterpret_cast<const NMITEMACTIVATE&>(header).iItem);
      return 0;
    case LVN_BEGINLABELEDITW:  // nonzero refuses the edit
      return !begin_rename(reinterpret_cast<const NMLVDISPINFOW&>(header).item.iItem);
    case LVN_ENDLABELEDITW: {
      const auto& item = reinterpret_cast<const NMLVDISPINFOW&>(header).item;
      return ShellListView1Edited(item.iItem, item.pszText);
    }
    case LVN_KEYDOWN:
      ShellListView1KeyDown(reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey);
      return 0;
  }
  return 0;
}

void TMain::count_click(int row) {
  clicks_on_row_ = row >= 0 && row == clicked_row_ ? clicks_on_row_ + 1 : 1;
  clicked_row_ = row;
}

bool TMain::begin_rename(int index) {
  // F2, or a second click on the row a click of the user chose before, as the Explorer does:
  // a click that only selects the row, or one on a row the program selected, renames nothing.
  const bool asked = std::exchange(rename_asked_, false) || (index == clicked_row_ && clicks_on_row_ >= 2);
  if (!asked || !may_rename(index)) return false;
  clicks_on_row_ = 0;
  renamed_row_ = index;
  ::PostMessageW(hwnd(), kRenameBoxOpened, 0, 0);
  return true;
}

void TMain::select_name_stem() {
  // The name without its extension, so that typing keeps the type; a folder's name whole.
  HWND box = ListView_GetEditControl(list());
  if (!box || renamed_row_ < 0 || static_cast<std::size_t>(renamed_row_) >= entries().size()) return;
  const ShellEntry& entry = entries()[static_cast<std::size_t>(renamed_row_)];
  const std::wstring typed = platform::codepage::widen(window_text(box));
  const std::size_t dot = typed.rfind(L'.');
  const bool stem = !entry.is_directory && dot != std::wstring::npos && dot > 0;
  ::SendMessageW(box, EM_SETSEL, 0, stem ? static_cast<LPARAM>(dot) : -1);
}

void TMain::rename(int index) {
  if (index < 0) return;
  ::SetFocus(list());
  rename_asked_ = true;
  ListView_EditLabel(list(), index);
  rename_asked_ = false;
}

void TMain::rename_again(int index) {
  std::wstring typed = std::move(refused_name_);
  refused_name_.clear();
  rename(index);
  if (HWND box = ListView_GetEditControl(list())) {
    ::SetWindowTextW(box, typed.c_str());
    ::PostMessageW(box, EM_SETSEL, 0, -1);  // after the list's own selection of the text
  }
}

void TMain::ShellListView1Changed(const NMLISTVIEW& change) {
  // The arrow keys (and Home, End, Page Up and Down) move the focus to a row and select it:
  // that row proposes its name as a click does. Rows selected by the program (Ctrl+A, a
  // request, a refresh) do not take the focus, and propose nothing.
  const bool now_focused_and_selected =
      (change.uNewState & LVIS_FOCUSED) && (change.uNewState & LVIS_SELECTED);
  const bool was_focused_and_selected =
      (change.uOldState & LVIS_FOCUSED) && (change.uOldState & LVIS_SELECTED);
  if (change.iItem >= 0 && !list_.rearranging() && !selecting_ && (change.uChanged & LVIF_STATE) &&
      now_focused_and_selected && !was_focused_and_selected)
    propose_name(static_cast<std::size_t>(change.iItem));
}

bool TMain::may_rename(int index) const {
  // Drives keep their names.
  return index >= 0 && static_cast<std::size_t>(index) < entries().size() &&
         !entries()[static_cast<std::size_t>(index)].is_drive;
}

void TMain::ShellListView1KeyDown(WORD key) {
  if (key != VK_F2) clicks_on_row_ = 0;  // the keys choose another row: no slow click pending
  if (key == VK_F2) {
    rename(ListView_GetNextItem(list(), -1, LVNI_FOCUSED));
  } else if (key == VK_F5) {
    BitBtn3Click();
  } else if (key == VK_BACK) {
    BitBtn2Click();
  } else if (key == 'A' && ::GetKeyState(VK_CONTROL) < 0) {
    select_all();
  }
}

// ---- the MainWindow seam ----

void TMain::show() {
  if (folder_ == kMyComputer && entries().empty()) open_my_computer();
  ::ShowWindow(hwnd(), SW_SHOW);
  ::SetForegroundWindow(hwnd());
  focus_list();
}

void TMain::focus_list() {
  focus_ = list();
  ::SetFocus(list());
}

void TMain::focus_option(pack::OptionField field) {
  int id = 0;
  switch (field) {
    case pack::OptionField::Name: id = IDC_EDIT1; break;
    case pack::OptionField::VolumeSize: id = IDC_MASKEDIT2; break;
    case pack::OptionField::Password: id = IDC_MASKEDIT1; break;
    case pack::OptionField::PasswordRepeat: id = IDC_MAIN_PASSWORD_REPEAT; break;
    case pack::OptionField::MultiVolume: id = IDC_CHECKBOX2; break;
    case pack::OptionField::SelfExtracting: id = IDC_CHECKBOX1; break;
    case pack::OptionField::EncryptNames: id = IDC_MAIN_ENCRYPT_NAMES; break;
    case pack::OptionField::Recovery: id = IDC_MAIN_RECOVERY; break;
    case pack::OptionField::None: break;
  }
  HWND field_window = id ? control(id) : nullptr;
  if (!field_window || !::IsWindowEnabled(field_window)) return focus_list();
  focus_ = field_window;
  ::SendMessageW(hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field_window), TRUE);  // its text selected
}

bool TMain::in_option_field(HWND focus) const {
  for (int id : {IDC_EDIT1, IDC_MASKEDIT1, IDC_MAIN_PASSWORD_REPEAT, IDC_MASKEDIT2})
    if (focus && focus == control(id)) return true;
  return false;
}

void TMain::focus_list_if_lost() {
  if (!focus_ || !::IsWindow(focus_) || !::IsChild(hwnd(), focus_) || !::IsWindowEnabled(focus_))
    focus_ = list();
}

void TMain::open_folder(const std::string& folder) {
  std::vector<ShellEntry> entries = read_folder(folder);
  stay();  // a folder the user went to and still being read is not shown over this one
  show_folder(folder, std::move(entries));
}

void TMain::show_folder(const std::string& folder, std::vector<ShellEntry> entries) {
  // The process's current folder stays where it was: a folder that is shown is not held open,
  // so the Explorer can still rename or delete it.
  folder_ = folder;
  box_.show(folder_);
  list_.show(std::move(entries));
}

void TMain::open_my_computer() {
  stay();
  folder_ = kMyComputer;
  box_.show(folder_);
  list_.show(read_drives());
  read_drive_labels(entries(), hwnd(), kDriveLabels, drives_shown_ = new_tag());
}

std::vector<std::string> TMain::entry_names() {
  std::vector<std::string> names;
  for (const auto& e : entries()) names.push_back(e.name);
  return names;
}

void TMain::select(std::size_t index) { list_.select(index); }

void TMain::select_all() {
  // Ctrl+A: every row, and the archive is named after the folder they are in (not after the
  // focused row); a drive's root keeps the name there.
  {
    const Selecting quietly(selecting_);
    ListView_SetItemState(list(), -1, LVIS_SELECTED, LVIS_SELECTED);
  }
  if (folder_.find('\\') != std::string::npos && !is_drive_root(folder_))
    set_archive_name(std::string(format::file_name_part(folder_)));
}

void TMain::set_archive_name(const std::string& name) { set_window_text(edit1(), name); }

pack::Selection TMain::selection() {
  pack::Selection s{folder_, {}};
  for (std::size_t i : list_.selected()) s.items.push_back(entries()[i].name);
  return s;
}

pack::PackOptions TMain::pack_options() {
  pack::PackOptions options;
  options.archive_name = window_text(edit1());
  options.self_extracting = checked(control(IDC_CHECKBOX1));
  options.password = window_text(control(IDC_MASKEDIT1));
  options.encrypt = encrypting();
  options.hide_names = options.encrypt && checked(control(IDC_MAIN_ENCRYPT_NAMES));
  if (options.encrypt) options.password_repeat = window_text(control(IDC_MAIN_PASSWORD_REPEAT));
  options.multi_volume = checked(control(IDC_CHECKBOX2));
  options.volume_size_kb = window_text(control(IDC_MASKEDIT2));
  const LRESULT recovery = ::SendMessageW(control(IDC_MAIN_RECOVERY), CB_GETCURSEL, 0, 0);
  options.recovery_percent = recovery >= 0 && recovery < static_cast<LRESULT>(std::size(requests::kRecoveryChoices))
                                 ? requests::kRecoveryChoices[recovery]
                                 : 0;
  options.format = archive_format();
  const LRESULT choice = ::SendMessageW(control(IDC_MAIN_LEVEL), CB_GETCURSEL, 0, 0);
  options.level = choice >= 0 && choice < static_cast<LRESULT>(std::size(kLevels))
                      ? kLevels[choice]
                      : pack::kDefaultLevel;
  options.program_folder = parts_.program_folder;
  return options;
}

ops::ReplacePolicy TMain::replace_policy() const {
  const LRESULT choice = ::SendMessageW(control(IDC_MAIN_REPLACE), CB_GETCURSEL, 0, 0);
  return choice >= 0 && choice < static_cast<LRESULT>(std::size(kReplacePolicies))
             ? kReplacePolicies[choice]
             : ops::ReplacePolicy::Ask;
}

void TMain::browse(const std::string& archive) { show_in_browser(archive, TViewArhiv::Opened::ByRequest); }

void TMain::show_in_browser(const std::string& archive, TViewArhiv::Opened how) {
  if (!view_) {
    show_message(load_string(IDS_MAIN_NO_BROWSER));
    return;
  }
  // The browser's extractions cannot be aborted: the progress dialog shows no Abort button
  // while the browser is open.
  HWND abort = parts_.bar ? parts_.bar->item(IDC_BITBTN1) : nullptr;
  if (abort) ::ShowWindow(abort, SW_HIDE);
  bool shown = false;
  try {
    view_->set_replace_policy(replace_policy());
    shown = view_->show_archive(archive, how);
  } catch (...) {
    if (abort) ::ShowWindow(abort, SW_SHOW);
    requests::forget_keys();
    throw;
  }
  if (abort) ::ShowWindow(abort, SW_SHOW);
  requests::forget_keys();  // the browser is closed: its archive's key goes with it
  if (!::IsWindow(hwnd())) return;  // a request's failed check ended the program
  // The status bar tells what came of it: an archive not shown, or what its "Извлечь" wrote,
  // which the list then shows.
  if (!shown) {
    say(msg::kArchiveNotOpened);
  } else if (!view_->extracted().empty()) {
    say(view_->extracted());
    refresh();
  }
}

// ---- commands ----

void TMain::BitBtn5Click() {
  if (!parts_.bar) return;
  stay();
  pack::Selection s = selection();
  // At My Computer the packing driver refuses the selection at once ("Зайдите на диск...");
  // the drives are not walked for the progress maximum first.
  if (folder_.find('\\') == std::string::npos) s.items.clear();
  pack::PackOptions options = pack_options();
  std::vector<std::string> skipped;
  options.skipped = &skipped;
  // A refused option is said before the progress dialog opens, and the field it names takes
  // the focus to be mended.
  if (const auto refusal = requests::pack_refusal(s, options); refusal && parts_.ui) {
    parts_.ui->show_message(refusal->message);
    say_packed(ops::Outcome::Failed, options, 0);
    return focus_option(refusal->field);
  }
  parts_.bar->preset_caption(load_string(IDS_MAIN_PACKING));
  const ops::Outcome outcome =
      requests::pack(s, options, ops::OperationCode::PackFromWindow, *parts_.bar);
  say_packed(outcome, options, skipped.size());
  requests::forget_keys();
  // The password of an encrypted archive made does not stay on the screen (or in the fields)
  // for the next user of the window; with it goes the encryption it was for. The other
  // options stay.
  if (outcome == ops::Outcome::Done && options.encrypt) {
    set_window_text(control(IDC_MAIN_PASSWORD_REPEAT), "");
    set_window_text(control(IDC_MASKEDIT1), "");
    encryption_choice_changed();
  }
  refresh();
  focus_list();
}

void TMain::BitBtn1Click() {
  if (!parts_.bar || !parts_.ui) return;
  stay();
  const auto index = chosen_archive();
  if (!index) return focus_list();
  unpack_entry(*index, folder_, requests::Target::Existing);
}

void TMain::UnpackToClick() {
  if (!parts_.bar || !parts_.ui) return;
  stay();
  const auto index = chosen_archive();
  if (!index) return focus_list();
  // The folder the Explorer's "распаковать в папку" makes is proposed: the archive's name.
  const std::optional<std::string> target =
      TUnpackTo(hwnd(), *parts_.ui).choose(requests::unpack_folder(entries()[*index].path), folder_);
  if (!target) return focus_list();
  unpack_entry(*index, *target, requests::Target::AnyFolder);
}

void TMain::TestClick() {
  if (!parts_.bar || !parts_.ui) return;
  stay();
  const auto index = chosen_archive();
  if (!index) return focus_list();
  const std::string archive = entries()[*index].path;
  parts_.bar->preset_caption(std::string(msg::kTestingCaption) +
                             std::string(format::file_name_part(archive)));
  const ops::Outcome outcome = requests::test(archive, parts_.program_folder, *parts_.bar, *parts_.ui);
  requests::forget_keys();
  if (outcome == ops::Outcome::Done) {
    // The verdict, with what guards the archive, as the console says it.
    std::string verdict = msg::no_errors_found(archive);
    if (const auto protection = requests::protection_of(archive))
      verdict = std::string(requests::protection_words(*protection)) + "\n" + verdict;
    say(msg::no_errors_found(archive));
    show_message(verdict);
  } else {
    say(outcome == ops::Outcome::Aborted ? msg::kTestStopped : msg::kTestNotPassed);
  }
  focus_list();
}

void TMain::unpack_entry(std::size_t index, const std::string& target_folder, requests::Target target) {
  const ShellEntry& entry = entries()[index];
  requests::UnpackJob job;
  job.archive = entry.path;
  job.target_folder = target_folder;
  job.target = target;
  job.code = ops::OperationCode::UnpackFromWindow;
  job.program_folder = parts_.program_folder;
  job.replace = replace_policy();
  std::vector<std::string> skipped;
  job.skipped = &skipped;
  std::string salvaged;
  job.salvage_words = &salvaged;
  parts_.bar->preset_caption(load_string(IDS_MAIN_UNPACKING));
  // A failed check (a damaged archive, a refused password) has shown its message: the window
  // stays as it was, folder, selection and options.
  const ops::Outcome outcome = requests::unpack(job, *parts_.bar, *parts_.ui);
  // A salvage run (offered after a failed checksum) says how many files it saved.
  if (!salvaged.empty() && outcome != ops::Outcome::Aborted) {
    say(salvaged);
  } else {
    say_unpacked(outcome, job.archive, skipped.size(), target_folder);
  }
  requests::forget_keys();
  refresh();
  focus_list();
}

void TMain::BitBtn4Click() {
  stay();
  const auto index = chosen_archive();
  if (index) browse_entry(*index);
  focus_list();
}

void TMain::browse_entry(std::size_t index) {
  const ShellEntry& entry = entries()[index];
  show_in_browser(entry.path, TViewArhiv::Opened::ByUser);
}

void TMain::BitBtn3Click() {
  refresh();
  focus_list();
}

void TMain::BitBtn6Click() { ::DestroyWindow(hwnd()); }

void TMain::N2Click() { ::DestroyWindow(hwnd()); }

void TMain::BitBtn2Click() {
  if (folder_.find('\\') == std::string::npos) return;  // My Computer: nothing above it
  // The folder we came from keeps the focus rectangle, as in the Explorer.
  const std::string came_from =
      is_drive_root(folder_) ? folder_ : std::string(format::file_name_part(folder_));
  go_to(parent_folder(folder_), [this, came_from] {
    if (const auto index = list_.find(came_from)) {
      const Selecting quietly(selecting_);
      list_.select(*index);
      list_.focus(*index);
    }
  });
}

void TMain::CheckBox2Click() {
  set_window_text(control(IDC_MASKEDIT2), "");
  ::EnableWindow(control(IDC_MASKEDIT2), checked(control(IDC_CHECKBOX2)));
}

bool TMain::encrypting() {
  HWND encrypt = control(IDC_MAIN_ENCRYPT);
  return ::IsWindowEnabled(encrypt) && checked(encrypt);
}

void TMain::encryption_choice_changed() {
  const bool password = !format::trim(window_text(control(IDC_MASKEDIT1))).empty();
  if (!password) {
    // No password, no encryption: a password typed later starts plain, with no old repeat
    // left to differ from it.
    ::SendMessageW(control(IDC_MAIN_ENCRYPT), BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendMessageW(control(IDC_MAIN_ENCRYPT_NAMES), BM_SETCHECK, BST_UNCHECKED, 0);
    if (!window_text(control(IDC_MAIN_PASSWORD_REPEAT)).empty())
      set_window_text(control(IDC_MAIN_PASSWORD_REPEAT), "");
  }
  ::EnableWindow(control(IDC_MAIN_ENCRYPT), password);
  const bool encrypt = encrypting();
  // The group's title gives the longest password of the mode chosen.
  const std::string title =
      load_string(encrypt ? IDS_MAIN_PASSWORD_GROUP_ENCRYPTED : IDS_MAIN_PASSWORD_GROUP);
  if (window_text(control(IDC_MASKEDIT1_GROUP)) != title) set_window_text(control(IDC_MASKEDIT1_GROUP), title);
  ::EnableWindow(control(IDC_MAIN_PASSWORD_REPEAT_LABEL), encrypt);
  ::EnableWindow(control(IDC_MAIN_PASSWORD_REPEAT), encrypt);
  ::EnableWindow(control(IDC_MAIN_ENCRYPT_NAMES), encrypt);
}

pack::ArchiveFormat TMain::archive_format() const {
  const LRESULT choice = ::SendMessageW(control(IDC_MAIN_FORMAT), CB_GETCURSEL, 0, 0);
  return choice >= 0 && choice < static_cast<LRESULT>(std::size(kFormats)) ? kFormats[choice]
                                                                            : pack::ArchiveFormat::Kzv;
}

void TMain::format_choice_changed() {
  // The name group's title gives the extension the archive will have.
  const std::string title = load_string(
      archive_format() == pack::ArchiveFormat::Zip ? IDS_MAIN_NAME_GROUP_ZIP : IDS_MAIN_NAME_GROUP);
  if (window_text(control(IDC_EDIT1_GROUP)) != title) set_window_text(control(IDC_EDIT1_GROUP), title);
}

void TMain::ShellComboBox1Change() {
  if (const auto path = box_.chosen(); path && *path != folder_) go_to(*path);
}

void TMain::ShellListView1Click() {
  if (const auto index = list_.first_selected()) propose_name(*index);
}

void TMain::propose_name(std::size_t index) {
  if (index >= entries().size()) return;
  const ShellEntry& entry = entries()[index];
  if (entry.is_drive) return;  // "C:" names no archive
  const DWORD attributes = ::GetFileAttributesW(platform::codepage::widen_path(entry.path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || attributes == kSystemFolderAttributes) return;
  set_archive_name(requests::name_without_extension(platform::codepage::narrow(entry.label)));
}

void TMain::ShellListView1DblClick(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entries().size()) return;
  const ShellEntry& entry = entries()[static_cast<std::size_t>(index)];
  if (entry.is_directory) {
    go_to(entry.path);
  } else if (requests::opens_as_archive(entry.path)) {
    // An archive opens in the browser, as "Обзор архива" does.
    browse_entry(static_cast<std::size_t>(index));
    focus_list();
  }
}

bool TMain::ShellListView1Edited(int index, const wchar_t* new_name) {
  if (!new_name || index < 0 || static_cast<std::size_t>(index) >= entries().size()) return false;
  ShellEntry& entry = list_.entry(static_cast<std::size_t>(index));
  const std::wstring wide(new_name);
  if (wide == entry.label) return false;
  const std::string name = platform::codepage::narrow(wide);
  const std::string target = format::join_path(folder_, name);
  std::wstring trimmed = wide;
  while (!trimmed.empty() && (trimmed.back() == L' ' || trimmed.back() == L'.')) trimmed.pop_back();
  // A name refused is said, and the box opens again with it to be mended.
  const auto refuse = [&](std::string_view reason) {
    show_message(msg::cannot_rename(entry.path, name, reason));
    refused_name_ = wide;
    ::PostMessageW(hwnd(), kRenameAgain, static_cast<WPARAM>(index), 0);
    return false;
  };
  if (trimmed.empty() || trimmed.size() != wide.size() || wide.find_first_of(kNotInNames) != std::wstring::npos)
    return refuse(load_string(IDS_MAIN_NOT_A_NAME));
  if (!::MoveFileW(platform::codepage::widen_path(entry.path).c_str(),
                   platform::codepage::widen_path(target).c_str()))
    return refuse(platform::describe_os_error(static_cast<int>(::GetLastError())));
  entry.label = wide;
  entry.name = name;
  entry.path = target;
  entry.icon = -1;  // the type and icon follow the new extension
  return true;
}

void TMain::N1Click() {
  if (parts_.about) parts_.about->show_modal(hwnd());
}

void TMain::N7Click() {
  if (parts_.help) parts_.help->show_modal(hwnd());
}

void TMain::N5Click() {
  if (parts_.registry && parts_.ui)
    requests::install_explorer_menu(*parts_.registry, *parts_.ui, parts_.own_executable);
}

void TMain::N6Click() {
  if (parts_.registry && parts_.ui) requests::clear_explorer_menu(*parts_.registry, *parts_.ui);
}

void TMain::N8Click() {
  if (parts_.registry && parts_.ui) requests::clear_registration(*parts_.registry, *parts_.ui);
}

// ---- helpers ----

void TMain::refresh() {
  std::set<std::string> selected;
  for (std::size_t i : list_.selected()) selected.insert(entries()[i].name);
  // The row the keys stand on stays theirs: Enter acts on it and Down goes on from it.
  const int focused_row = ListView_GetNextItem(list(), -1, LVNI_FOCUSED);
  const std::string focused = focused_row >= 0 && static_cast<std::size_t>(focused_row) < entries().size()
                                  ? entries()[static_cast<std::size_t>(focused_row)].name
                                  : std::string();
  const int top = ListView_GetTopIndex(list());
  clicks_on_row_ = 0;
  const Selecting quietly(selecting_);
  if (folder_.find('\\') == std::string::npos) {
    open_my_computer();
  } else if (!open_now(folder_)) {
    return;
  }
  for (std::size_t i = 0; i < entries().size(); ++i)
    if (selected.count(entries()[i].name)) list_.select(i);
  if (const auto index = focused.empty() ? std::nullopt : list_.find(focused))
    ListView_SetItemState(list(), static_cast<int>(*index), LVIS_FOCUSED, LVIS_FOCUSED);
  // Back to the rows that were on screen.
  if (top > 0 && !entries().empty()) {
    const int last = static_cast<int>(entries().size()) - 1;
    ListView_EnsureVisible(list(), std::min(last, top + ListView_GetCountPerPage(list()) - 1), FALSE);
  }
}

void TMain::go_to_typed() {
  const std::string text = box_.typed();
  if (format::trim(text).empty()) return box_.restore_text();
  if (const auto place = box_.item_named(text)) {  // the text of an item of the box, as shown
    return go_to(*place, [this] { focus_list(); });
  }
  const TypedFolder typed = resolve_typed_folder(folder_, text);
  if (!typed.reason.empty()) {
    show_message(msg::cannot_open_folder(typed.path, typed.reason));
    return box_.restore_text();  // the window stays on the folder it shows
  }
  go_to(typed.path, [this] { focus_list(); });
}

void TMain::drop_files(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    ::DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    if (!path.empty()) paths.push_back(platform::codepage::narrow(path));
  }
  ::DragFinish(drop);
  if (paths.empty() || !::IsWindowEnabled(hwnd())) return;  // a dialog of ours is open
  // The folder of the first item, and those items that are in it, selected.
  const std::string folder = parent_folder(paths.front());
  go_to(folder, [this, folder, paths] { select_dropped(folder, paths); });
}

void TMain::select_dropped(const std::string& folder, const std::vector<std::string>& paths) {
  std::optional<std::size_t> first;
  for (const std::string& path : paths) {
    if (format::fold_case(parent_folder(path)) != format::fold_case(folder)) continue;
    const std::string name = is_drive_root(path) ? path : std::string(format::file_name_part(path));
    for (std::size_t i = 0; i < entries().size(); ++i)
      if (format::fold_case(entries()[i].name) == format::fold_case(name)) {
        list_.select(i);
        if (!first) first = i;
      }
  }
  focus_list();
  if (!first) return;
  list_.focus(*first);
  propose_name(*first);
}

void TMain::go_to(const std::string& folder, std::function<void()> then) {
  if (folder.find('\\') == std::string::npos) {
    open_my_computer();
    if (then) then();
    return;
  }
  reading_ = Reading{folder, std::move(then)};
  read_folder_later(folder, hwnd(), kFolderRead, reads_ = new_tag());
}

void TMain::stay() {
  reads_ = new_tag();
  reading_.reset();
}

bool TMain::open_now(const std::string& folder) {
  if (folder.find('\\') == std::string::npos) {
    open_my_computer();
    return true;
  }
  try {
    open_folder(folder);
    return true;
  } catch (const platform::OsError& e) {
    show_message(msg::cannot_open(e.path(), e.reason()));
  }
  box_.show(folder_);  // the box goes back to the folder still shown
  return false;
}

std::optional<std::size_t> TMain::chosen_archive() {
  const auto index = list_.first_selected();
  if (!index || entries()[*index].is_directory) {
    show_message(msg::kNoArchiveChosen);
    return std::nullopt;
  }
  return index;
}

void TMain::say(std::string_view text) {
  HWND status = control(IDC_STATUSBAR1);
  // One panel over the whole width: the word is longer than the first of the three.
  int whole = -1;
  ::SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole));
  ::SendMessageW(status, SB_SETTEXTW, 0,
                 reinterpret_cast<LPARAM>(platform::codepage::widen(text).c_str()));
}

std::string TMain::status_text() const {
  HWND status = control(IDC_STATUSBAR1);
  const LRESULT length = ::SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0);
  std::wstring text(LOWORD(length) + 1, L'\0');
  ::SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(LOWORD(length));
  return platform::codepage::narrow(text);
}

void TMain::say_packed(ops::Outcome outcome, const pack::PackOptions& options, std::size_t skipped) {
  if (outcome == ops::Outcome::Aborted) return say(msg::kRunAbortedUndone);
  if (outcome != ops::Outcome::Done) return say(msg::kPackFailed);
  say(requests::packed_words(folder_, options, skipped));
}

void TMain::say_unpacked(ops::Outcome outcome, const std::string& archive, std::size_t skipped,
                         const std::string& folder) {
  if (outcome == ops::Outcome::Aborted) return say(msg::kRunAbortedUndone);
  if (outcome != ops::Outcome::Done) return say(msg::kUnpackFailed);
  const auto summary = requests::summarize(archive);
  say(requests::unpacked_words(summary ? summary->files : 0, skipped, folder));
}

void TMain::show_message(std::string_view text) {
  if (parts_.ui) parts_.ui->show_message(text);
}

}  // namespace tarvik::app
