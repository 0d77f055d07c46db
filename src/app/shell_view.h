// The main window's two shell views, ours over the file system: the folder box (an owner-drawn
// combo box of the desktop, the documents, My Computer, the drives and the path of the current
// folder, whose text takes a typed path) and the file list
// (a report view of the folder's entries with the shell's icons from the system image list:
// name, size, type, modified; folders first, sorted by a column's header; hidden and system
// entries shown). The list is a
// virtual list view: only the rows on screen are asked for their texts and icons, so a folder
// of ten thousand entries opens as fast as it can be read.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::app {

// My Computer, the root of both views: its path is the empty text (a path without "\").
inline constexpr const char* kMyComputer = "";

// A drive root: three characters, ":\" at positions 2 and 3.
bool is_drive_root(const std::string& path);
// A network share's root: "\\\\server\\share", with or without a final "\".
bool is_share_root(const std::string& path);
// The folder Back goes to from `path`: the parent folder (no trailing "\" unless a drive root),
// My Computer ("") from a drive root or a share's root, and `path` itself from My Computer.
std::string parent_folder(const std::string& path);

// One entry of the file list: a file or folder of the shown folder, or a drive at My Computer.
struct ShellEntry {
  std::string name;   // file name as listed (a drive: its root, "C:\")
  std::wstring label;  // as displayed (a drive: its display name)
  std::string path;    // full Windows path
  DWORD attributes = 0;
  std::uint64_t size = 0;
  FILETIME modified{};
  bool is_directory = false;
  bool is_drive = false;
  // Filled when the row is first drawn.
  int icon = -1;
  std::wstring type;
};

// Every entry of `folder` but "." and "..", hidden and system ones included: folders first,
// then files, each group by name without regard to case. throws OsError naming the folder.
std::vector<ShellEntry> read_folder(const std::string& folder);

// A folder read off the window's thread, handed over with a posted message.
struct FolderRead {
  std::string folder;
  std::vector<ShellEntry> entries;
  int error = 0;     // the system's error code when the folder could not be read, else 0
  std::string path;  // the path the error names
};
// Reads `folder` on a thread of its own, which posts `message` to `window` with `tag` as WPARAM
// and the FolderRead as LPARAM; take_folder_read takes it. A folder that never answers holds
// up only that thread.
void read_folder_later(const std::string& folder, HWND window, UINT message, WPARAM tag);
std::unique_ptr<FolderRead> take_folder_read(LPARAM read);

// What a path typed into the folder box names, seen from the shown folder `shown` ("" for My
// Computer): a full path ("C:\a", "\\server\share"), a drive ("D:"), or a path relative
// to the shown folder ("b", "..\c", "\d" from its drive's root); made full and plain (no
// ".", "..", or "\" at the end but of a drive root). `reason` (a text of the message table
// or the system's) says why it names no folder that can be opened, and is empty when it does.
struct TypedFolder {
  std::string path;  // as far as it could be made full
  std::string reason;
};
TypedFolder resolve_typed_folder(const std::string& shown, const std::string& typed);

// The drives. A folder change asks them nothing: their kind and icon are asked once per drive
// letter when a drive is first shown (My Computer, a row of the dropped-down folder box) and
// kept while the letter is there; their volume labels, which a slow or unreachable volume
// may take long to give, are read only off the window's thread (read_drive_labels).
//
// How the drives are asked: the system's calls, or a test's that count or hold them up.
struct DriveQueries {
  DWORD (*letters)() = nullptr;                               // as GetLogicalDrives
  UINT (*type)(const std::wstring& root) = nullptr;           // as GetDriveTypeW ("C:\")
  std::wstring (*label)(const std::wstring& root) = nullptr;  // the volume's label, "" for none
};
DriveQueries system_drive_queries();
// Asks through `queries` from now on and forgets what was asked before.
void set_drive_queries(const DriveQueries& queries);

// The drives of My Computer, in letter order, named by the labels last read (or their kind).
std::vector<ShellEntry> read_drives();
// Volume labels by drive root ("C:\").
using DriveLabels = std::map<std::wstring, std::wstring>;
// Reads the labels of the fixed drives among `drives` (others may wait for a medium) on a
// thread of its own, which posts `message` to `window` with `tag` as WPARAM and the labels as
// LPARAM; take_drive_labels takes them (whatever the window then shows).
void read_drive_labels(const std::vector<ShellEntry>& drives, HWND window, UINT message, WPARAM tag);
// The labels a read_drive_labels message carries, kept for the next read_drives().
DriveLabels take_drive_labels(LPARAM labels);

// The file list: a virtual report-view list view. Several entries can be selected; the whole
// row is selected; the selection stays visible (in a paler colour) without the focus; names
// can be edited in place (the parent renames the file on LVN_ENDLABELEDIT).
class FileList {
 public:
  // Takes over `list`, a virtual report-view list view of its parent's template: its font, its
  // columns at `dpi`, the system's icons.
  void attach(HWND list, HFONT font, int dpi);
  // The columns as wide as their titles and cells need at `dpi` (the date with its time), the
  // name taking what is left of the list's width: at attach() and when the dots change.
  void fit_columns(int dpi);
  HWND hwnd() const { return hwnd_; }
  // Shows `entries` in their order, nothing selected, scrolled to the top.
  void show(std::vector<ShellEntry> entries);
  const std::vector<ShellEntry>& entries() const { return entries_; }
  ShellEntry& entry(std::size_t index) { return entries_[index]; }
  // Indexes of the selected entries, in list order.
  std::vector<std::size_t> selected() const;
  std::optional<std::size_t> first_selected() const;
  void select(std::size_t index);
  // Gives the entry the focus rectangle and scrolls it into view (without selecting it).
  void focus(std::size_t index);
  std::optional<std::size_t> find(const std::string& name) const;
  // The drives shown take these labels (the others keep theirs).
  void relabel_drives(const DriveLabels& labels);
  // The list's own notifications (texts, icons, colours, type-ahead, a click on a column's
  // header); true when handled.
  bool notify(NMHDR& header, LRESULT& result);

  // The order of the rows: folders first, then files, each group by the column's key (name,
  // size, type or date; the name decides between equal keys), up or down. A click on a header
  // sorts by its column, a second click reverses; the header shows the arrow.
  enum class Column { Name, Size, Type, Modified };
  void sort_by(Column column, bool ascending);
  Column sort_column() const { return sort_column_; }
  bool sort_ascending() const { return sort_ascending_; }
  // True while the rows are put in a new order: their states change, not the user's choice.
  bool rearranging() const { return rearranging_; }

 private:
  void fill_row(std::size_t index);
  void display_info(LVITEMW& item);
  void column_clicked(int index);
  bool custom_draw(NMLVCUSTOMDRAW& draw, LRESULT& result);
  // Puts entries_ in the order asked for, keeping the selected and focused rows.
  void sort_rows();
  // The entries' indexes in the order asked for.
  std::vector<std::size_t> sorted_order() const;
  void show_sort_arrow();
  HWND hwnd_ = nullptr;
  Column sort_column_ = Column::Name;
  bool sort_ascending_ = true;
  bool rearranging_ = false;
  std::vector<ShellEntry> entries_;
  std::wstring text_;  // the text handed out last
};

// The folder box: the places "Рабочий стол" and "Документы", My Computer, the drives below it,
// and the current folder's path below its drive; the current one is selected, so the box's
// text is the current folder's path. The text can be edited: the parent reads a typed path
// with typed() when Enter is pressed in it.
class FolderBox {
 public:
  // Takes over `box`, an owner-drawn combo box with an edit field of its parent's template: its
  // font and rows at `dpi`, the places.
  void attach(HWND box, HFONT font, int dpi);
  HWND hwnd() const { return hwnd_; }
  void show(const std::string& folder);
  // The path of the chosen item ("" for My Computer); nullopt when nothing is chosen.
  std::optional<std::string> chosen() const;
  // The text of the box as typed, and the path of the item whose text it is, if one's is.
  std::string typed() const;
  std::optional<std::string> item_named(const std::string& text) const;
  // Whether the keyboard focus is in the box's text.
  bool has_focus() const;
  // The text of the current item again, instead of what was typed.
  void restore_text();
  // The rows and the field as high as `font` (at `dpi`) or a small icon needs, and the open
  // list as high as its rows: at attach() and when the window's dots change.
  void fit_rows(HFONT font, int dpi);
  // WM_MEASUREITEM (when the box's font changes) and WM_DRAWITEM of the box, which its parent
  // receives.
  void measure(MEASUREITEMSTRUCT& item) const;
  void draw(const DRAWITEMSTRUCT& item) const;

 private:
  struct Item {
    std::wstring text;
    std::string path;
    int indent = 0;
    int icon = -1;
    bool drive = false;  // the icon is asked when the row is first drawn
  };
  HWND hwnd_ = nullptr;
  HIMAGELIST images_ = nullptr;
  int row_height_ = 18;
  int indent_width_ = 10;
  std::vector<Item> places_;  // the known folders above My Computer, and My Computer
  std::vector<Item> items_;
  std::size_t current_ = 0;
};

}  // namespace tarvik::app
