#include "app/browser_window.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/bar.h"
#include "app/drag_out.h"
#include "app/dpi.h"
#include "app/layout.h"
#include "app/resource.h"
#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "requests/operations.h"
#include "requests/recovery.h"

namespace tarvik::app {

namespace {
constexpr int kImageSize = 16;
constexpr int kFolderImage = 0;  // ImageList1: the row's image says whether it is a folder
constexpr int kFileImage = 1;
constexpr BYTE kTransparent = 0;
constexpr BYTE kOpaque = 255;

// The browser steps aside while its entries are extracted: fully transparent, and no input
// (the progress dialog, with its "Прервать", is the window then). All comes back as it was.
class SteppedAside {
 public:
  explicit SteppedAside(HWND browser)
      : browser_(browser), ex_style_(::GetWindowLongW(browser, GWL_EXSTYLE)) {
    ::SetWindowLongW(browser_, GWL_EXSTYLE, ex_style_ | WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(browser_, 0, kTransparent, LWA_ALPHA);
    ::UpdateWindow(browser_);
    ::EnableWindow(browser_, FALSE);
  }
  ~SteppedAside() {
    ::EnableWindow(browser_, TRUE);
    ::SetLayeredWindowAttributes(browser_, 0, kOpaque, LWA_ALPHA);
    ::SetWindowLongW(browser_, GWL_EXSTYLE, ex_style_ & ~WS_EX_LAYERED);
    ::RedrawWindow(browser_, nullptr, nullptr,
                   RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
  SteppedAside(const SteppedAside&) = delete;
  SteppedAside& operator=(const SteppedAside&) = delete;

 private:
  HWND browser_;
  LONG ex_style_;
};

// The system's association for the file, as a double-click in Explorer; a type with none
// offers the "Open with" choice.
bool open_with_its_program(const std::string& path, std::string& reason) {
  const std::wstring file = platform::codepage::widen_path(path);
  for (const wchar_t* verb : {static_cast<const wchar_t*>(nullptr), L"openas"}) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return true;
    const DWORD error = ::GetLastError();
    reason = platform::describe_os_error(static_cast<int>(error));
    if (error != ERROR_NO_ASSOCIATION) return false;
  }
  return false;
}

// The view folders of runs that ended without removing theirs (killed, or the system went
// down): a file opened from an encrypted archive must not stay readable on disk for long.
void remove_view_folders_left(const std::string& temp) {
  std::vector<platform::fs::DirEntry> entries;
  try {
    entries = platform::fs::list_directory(temp);
  } catch (const platform::OsError&) {
    return;
  }
  for (const auto& e : entries) {
    if (!e.is_directory || !e.name.starts_with("view-")) continue;
    const DWORD process = static_cast<DWORD>(std::strtoul(e.name.c_str() + 5, nullptr, 10));
    if (process == 0 || process == ::GetCurrentProcessId()) continue;
    const platform::win32::KernelHandle running(::OpenProcess(SYNCHRONIZE, FALSE, process));
    if (running && ::WaitForSingleObject(running.get(), 0) == WAIT_TIMEOUT) continue;
    platform::fs::remove_tree(format::join_path(temp, e.name));
  }
}
}  // namespace

TViewArhiv::TViewArhiv(HWND owner, platform::Ui& prompts, std::function<void()> end_program)
    : prompts_(prompts), end_program_(std::move(end_program)) {
  create(IDD_VIEW, owner);
}

TViewArhiv::~TViewArhiv() { remove_view_folder(); }

INT_PTR TViewArhiv::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      FormCreate();
      return FALSE;  // the dialog is hidden: the list takes the focus when it is shown
    case WM_SIZE:  // the status bar keeps to the bottom
      if (status_) ::SendMessageW(status_, WM_SIZE, 0, 0);
      return FALSE;
    case WM_COMMAND:
      command(LOWORD(wparam));
      return TRUE;
    case WM_NOTIFY:
      return ListView1Notify(*reinterpret_cast<NMHDR*>(lparam));
    case WM_DPICHANGED:
      dpi_changed(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return TRUE;
    case WM_CLOSE:  // the title bar's close button: as "Возврат"
      BitBtn2Click();
      return TRUE;
  }
  return FALSE;
}

void TViewArhiv::command(int id) {
  switch (id) {
    case IDC_VIEW_BITBTN1:
      BitBtn1Click();
      return;
    case IDC_VIEW_BITBTN2:
    case IDCANCEL:  // Escape
      BitBtn2Click();
      return;
    case IDC_VIEW_BITBTN3:
      BitBtn3Click();
      return;
    case IDOK:
      EnterPressed();
      return;
  }
}

void TViewArhiv::EnterPressed() {
  // The focused button, or down from the list.
  HWND focus = ::GetFocus();
  if (focus == list_) {
    ListView1DblClick();
    return;
  }
  constexpr LRESULT kButton = DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON;
  if (focus && ::GetParent(focus) == hwnd() &&
      (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & kButton))
    ::SendMessageW(focus, BM_CLICK, 0, 0);
}

INT_PTR TViewArhiv::ListView1Notify(NMHDR& header) {
  if (header.hwndFrom != list_) return FALSE;
  switch (header.code) {
    case NM_DBLCLK:
      ListView1DblClick();
      return TRUE;
    case LVN_BEGINDRAG:  // rows dragged out: copied where they are dropped
      ListView1BeginDrag();
      return TRUE;
    case LVN_GETDISPINFOW:
      ListView1GetDispInfo(reinterpret_cast<NMLVDISPINFOW&>(header));
      return TRUE;
    case LVN_ODFINDITEMW:
      return dialog_result(ListView1FindItem(reinterpret_cast<const NMLVFINDITEMW&>(header)));
    case LVN_KEYDOWN: {  // Backspace: up one level, as "назад"; Ctrl+A: every row
      const WORD key = reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey;
      if (key == VK_BACK) BitBtn1Click();
      if (key == 'A' && ::GetKeyState(VK_CONTROL) < 0)
        ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
      return TRUE;
    }
  }
  return FALSE;
}

void TViewArhiv::FormCreate() {
  HWND view = hwnd();
  set_program_icon(view);
  list_ = item(IDC_VIEW_LISTVIEW1);
  status_ = item(IDC_VIEW_STATUSBAR1);
  // Client area of 640 x 486 pixels (at 96 dots per inch), within the screen's work area; the
  // system's message font, as the other windows have.
  dpi_ = window_dpi(view);
  fit_dialog(view, IDD_VIEW, layout::kBrowserClient, dpi_, work_area(view));
  font_ = message_font(dpi_);
  set_font_of_controls(view, font_.get());
  ::SendMessageW(status_, WM_SIZE, 0, 0);

  // Columns (FormCreate of the browser): "Название", "Тип", "Создан", "Полный, байтов",
  // "Сжат, байтов", fitted to the list (fit_columns).
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  const int dpi = dpi_;
  const std::array<UINT, 5> titles{IDS_VIEW_COLUMN_NAME, IDS_VIEW_COLUMN_TYPE, IDS_VIEW_COLUMN_CREATED,
                                   IDS_VIEW_COLUMN_FULL, IDS_VIEW_COLUMN_PACKED};
  for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
    std::wstring title =
        platform::codepage::widen(load_string(titles[static_cast<std::size_t>(i)]));
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.fmt = i >= 3 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.cx = scaled(layout::kBrowserColumn, dpi);
    column.pszText = title.data();
    column.iSubItem = i;
    ListView_InsertColumn(list_, i, &column);
  }
  fit_list_columns();
  // The rows are as high as their images: both grow with the dots per inch.
  create_images(scaled(kImageSize, dpi));
  ListView_SetImageList(list_, images_.get(), LVSIL_SMALL);
}

void TViewArhiv::fit_list_columns() {
  // The sizes as the widest of nine digits, grouped; the name takes what is left.
  const std::wstring file = platform::codepage::widen(msg::kFileType),
                     folder = platform::codepage::widen(msg::kFolderType),
                     size = platform::codepage::widen(msg::grouped(888888888));
  fit_columns(list_,
              {{layout::kBrowserNameColumn},
               {layout::kBrowserColumn, {file.c_str(), folder.c_str()}},
               {layout::kBrowserColumn, {L"88.88.8888 88:88"}},
               {layout::kBrowserColumn, {size.c_str()}},
               {layout::kBrowserColumn, {size.c_str()}}},
              /*gives_way=*/0, dpi_);
}

void TViewArhiv::create_images(int size) {
  // The icons of the resources, drawn for 16, 24 and 32 pixels; the system scales the nearest
  // one for other sizes.
  images_.reset(::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 0));
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  for (int id : {IDI_FOLDER, IDI_FILE}) {  // kFolderImage, kFileImage
    Icon icon{static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0))};
    ::ImageList_AddIcon(images_.get(), icon.get());
  }
}

// The window moved to a monitor of other dots (or the user changed them): font, columns, images
// at the new dots, every control scaled with them, in the rectangle the system chose.
void TViewArhiv::dpi_changed(int dpi, const RECT& suggested) {
  Font font = message_font(dpi);
  rescale_children(hwnd(), dpi_, dpi, font.get());
  font_ = std::move(font);  // the controls hold the new one: the old one may go
  dpi_ = dpi;
  ImageList old_images = std::move(images_);
  create_images(scaled(kImageSize, dpi));
  ListView_SetImageList(list_, images_.get(), LVSIL_SMALL);
  ::SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  fit_list_columns();
}

bool TViewArhiv::show_archive(const std::string& archive, Opened how) {
  if (!open(archive, how)) return false;
  run_modal();
  return true;
}

bool TViewArhiv::open(const std::string& archive, Opened how) {
  opened_ = how;
  extracted_.clear();
  // A request's archive has passed its checks, the password included, just before.
  const ops::Outcome outcome = [&] {
    WaitCursor wait;
    return browser_.open(archive, prompts_, how == Opened::ByRequest);
  }();
  if (outcome == ops::Outcome::EndProgram) {
    after_failed_check();
    return false;
  }
  if (outcome != ops::Outcome::Done) {
    browser_.close();
    return false;
  }
  set_window_text(item(IDC_VIEW_EDIT1), browser_.archive_name());
  FormActivate();
  // The status bar says what guards the archive (encrypted data, encrypted names, ...) and
  // whether recovery data lie beside it.
  ::SendMessageW(status_, SB_SETTEXTW, 0,
                 reinterpret_cast<LPARAM>(
                     platform::codepage::widen(requests::archive_status_words(archive)).c_str()));

  // Modal over the main window: centred on the screen, restored if it was left minimised.
  owner_held_ = ModalOwner(::GetWindow(hwnd(), GW_OWNER));
  centre_in_work_area(hwnd(), HWND_TOP);
  ::ShowWindow(hwnd(), ::IsIconic(hwnd()) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(hwnd());
  ::SetFocus(list_);
  shown_ = true;
  return true;
}

void TViewArhiv::run_modal() {
  // The program asked to end meanwhile: the browser is closed first.
  const HWND window = hwnd();
  // Alt and a letter press the button whose caption underlines it ("&назад", "&Извлечь",
  // "&Возврат"), as in the main window.
  const auto alt_letter = [window](const MSG& msg) {
    return msg.message == WM_SYSCHAR && (msg.hwnd == window || ::IsChild(window, msg.hwnd)) &&
           click_accelerator(window, static_cast<wchar_t>(msg.wParam));
  };
  modal_loop(window, [&] { return !shown_ || !::IsWindow(window); }, /*end_at_quit=*/false, alt_letter);
}

void TViewArhiv::FormActivate() {
  ListView_DeleteAllItems(list_);
  ListView_SetItemCountEx(list_, static_cast<int>(browser_.rows().size()), 0);
  if (!browser_.rows().empty()) {
    // The first row is selected, so that Enter and the arrow keys start from it.
    ListView_SetItemState(list_, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    ListView_EnsureVisible(list_, 0, FALSE);
  }
  set_window_text(item(IDC_VIEW_EDIT3), browser_.level());
  ::InvalidateRect(list_, nullptr, TRUE);
}

void TViewArhiv::listed(ops::Outcome outcome) {
  if (outcome == ops::Outcome::EndProgram) {
    after_failed_check();
    return;
  }
  FormActivate();
}

std::vector<std::size_t> TViewArhiv::selected_rows() const {
  std::vector<std::size_t> rows;
  for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(list_, i, LVNI_SELECTED))
    rows.push_back(static_cast<std::size_t>(i));
  return rows;
}

void TViewArhiv::ListView1DblClick() {
  if (!shown_) return;
  const int first = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
  if (first >= 0 && static_cast<std::size_t>(first) < browser_.rows().size() &&
      !browser_.rows()[static_cast<std::size_t>(first)].is_folder) {
    OpenFile(static_cast<std::size_t>(first));
    return;
  }
  const ops::Outcome outcome = [&] {
    WaitCursor wait;
    return browser_.down(first >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(first)) : std::nullopt,
                         prompts_);
  }();
  listed(outcome);
}

void TViewArhiv::BitBtn1Click() {
  if (!shown_ || browser_.level().empty()) return;
  const ops::Outcome outcome = [&] {
    WaitCursor wait;
    return browser_.up(prompts_);
  }();
  listed(outcome);
}

void TViewArhiv::BitBtn2Click() {
  browser_.close();
  hide();
}

std::optional<std::vector<std::string>> TViewArhiv::extracted_for_view(
    const std::vector<std::size_t>& rows) {
  if (!bar_ || rows.empty()) return std::nullopt;
  if (view_folder_.empty()) {
    // One folder per archive shown, in the user's private temporary folder: the files opened
    // are readable by this user alone, and go when the browser closes.
    const auto temp = platform::fs::private_temp_folder();
    static int shown_archives = 0;
    const std::string folder =
        temp ? format::join_path(*temp, "view-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                            std::to_string(++shown_archives))
             : std::string();
    try {
      if (folder.empty()) throw platform::OsError(platform::os_error_not_found(), "%TEMP%");
      remove_view_folders_left(*temp);
      platform::fs::remove_tree(folder);  // left by an earlier run of this process number
      platform::fs::create_directory(folder);
    } catch (const platform::OsError& e) {
      prompts_.show_message(msg::cannot_write(e.path(), e.reason()));
      return std::nullopt;
    }
    view_folder_ = folder;
  }
  // Below the view folder as in the archive, so that files of one name in two folders differ.
  const std::string level_folder = view_folder_ + browser_.level();
  std::vector<std::string> paths;
  std::vector<std::size_t> missing;
  for (const std::size_t row : rows) {
    paths.push_back(format::join_path(level_folder, browser_.rows()[row].name));
    // A file extracted before is taken as it is (its program may still hold it, or have
    // changed it); a folder gets what it lacks.
    if (browser_.rows()[row].is_folder || !platform::fs::exists(paths.back())) missing.push_back(row);
  }
  if (!missing.empty()) {
    ops::Outcome outcome;
    {
      const SteppedAside aside(hwnd());
      outcome = extract(browser_.chosen_entries(missing), level_folder, ops::ReplacePolicy::Skip,
                        /*say_done=*/false);
    }
    if (after_extract(outcome) || outcome != ops::Outcome::Done) return std::nullopt;
  }
  return paths;
}

void TViewArhiv::OpenFile(std::size_t row) {
  const auto paths = extracted_for_view({row});
  if (!paths) return;
  std::string reason;
  if (!(open_file_ ? open_file_ : open_with_its_program)(paths->front(), reason))
    prompts_.show_message(msg::cannot_open(paths->front(), reason));
}

void TViewArhiv::ListView1BeginDrag() {
  if (!shown_) return;
  const auto paths = extracted_for_view(selected_rows());
  if (!paths) return;
  std::string reason;
  if (!(drag_files_ ? drag_files_ : drag_out)(*paths, reason))
    prompts_.show_message(msg::cannot_drag(paths->front(), reason));
}

void TViewArhiv::remove_view_folder() {
  if (view_folder_.empty()) return;
  // A file its program still holds open stays; the rest goes.
  platform::fs::remove_tree(view_folder_);
  view_folder_.clear();
}

void TViewArhiv::hide() {
  ListView_DeleteAllItems(list_);
  set_window_text(item(IDC_VIEW_EDIT3), "");
  remove_view_folder();
  HWND owner = ::GetWindow(hwnd(), GW_OWNER);
  owner_held_.release();
  ::ShowWindow(hwnd(), SW_HIDE);
  if (owner && ::IsWindowVisible(owner)) ::SetForegroundWindow(owner);
  shown_ = false;
}

void TViewArhiv::after_failed_check() {
  browser_.close();
  if (shown_) hide();
  if (opened_ == Opened::ByRequest && end_program_) end_program_();
}

void TViewArhiv::BitBtn3Click() {
  if (!shown_) return;
  std::vector<std::string> entries = browser_.chosen_entries(selected_rows());
  if (entries.empty()) {
    prompts_.show_message(msg::kNoArchiveChosen);
    return;
  }
  if (!bar_) return;
  ops::Outcome outcome;
  std::string words;
  {
    const SteppedAside aside(hwnd());
    outcome = extract(std::move(entries), std::string(format::folder_part(browser_.archive())),
                      replace_, /*say_done=*/true, &words);
  }
  if (outcome == ops::Outcome::Done) extracted_ = words;
  after_extract(outcome);
}

bool TViewArhiv::after_extract(ops::Outcome outcome) {
  // A failed check of a request's archive ends the program; the user's own browsing goes on
  // at the rows as they were.
  if (outcome == ops::Outcome::EndProgram && opened_ == Opened::ByRequest) {
    after_failed_check();
    return true;
  }
  ::SetForegroundWindow(hwnd());
  ::SetFocus(list_);
  return false;
}

ops::Outcome TViewArhiv::extract(std::vector<std::string> entries, std::string target_folder,
                                 ops::ReplacePolicy replace, bool say_done, std::string* words) {
  requests::ChosenJob job;
  job.archive = browser_.archive();
  job.target_folder = std::move(target_folder);
  job.browse_level = browser_.level();
  job.chosen_entries = std::move(entries);
  job.password_checked = true;  // when the browser opened the archive
  job.replace = replace;
  job.say_done = say_done;
  job.done_words = words;
  job.program_folder = std::string(format::folder_part(platform::fs::own_executable_path()));
  return requests::extract_chosen(job, *bar_, prompts_);
}

void TViewArhiv::ListView1GetDispInfo(NMLVDISPINFOW& info) {
  LVITEMW& item = info.item;
  const auto& rows = browser_.rows();
  if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= rows.size()) return;
  const requests::Row& row = rows[static_cast<std::size_t>(item.iItem)];
  if (item.mask & LVIF_IMAGE) item.iImage = row.is_folder ? kFolderImage : kFileImage;
  if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    std::string_view text;
    switch (item.iSubItem) {
      case 0: text = row.name; break;
      case 1: text = row.type(); break;
      case 2: text = row.date; break;
      case 3: text = row.full_size; break;
      case 4: text = row.packed_size; break;
    }
    // Sizes with their thousands set apart, as the main window's list writes them.
    const auto number = item.iSubItem >= 3 ? format::parse_decimal(text) : std::nullopt;
    const std::wstring wide = platform::codepage::widen(number ? msg::grouped(*number) : std::string(text));
    ::lstrcpynW(item.pszText, wide.c_str(), item.cchTextMax);
  }
}

LRESULT TViewArhiv::ListView1FindItem(const NMLVFINDITEMW& find) {
  // Typing the first letters of a name selects the next row whose name begins with them.
  const auto& rows = browser_.rows();
  return find_typed(find, rows.size(),
                    [&](std::size_t i) { return platform::codepage::widen(rows[i].name); });
}

}  // namespace tarvik::app
