// TMain, the main window "Архиватор Tarvik" (client area 807 x 504 at 96 dots per inch, fixed
// border, minimise box only, centred), a dialog laid out by its template IDD_MAIN: on the left
// "Назад", the folder box ShellComboBox1 and the file list ShellListView1 with the buttons
// "Упаковать", "Распаковать", "Обзор архива", "Обновить", "Выход" under it; on the right the
// group "Опции упаковки" with the archive name Edit1, "Самораскрывающийся", the password
// MaskEdit1 and "Многотомный" with the volume size MaskEdit2; the status bar; the menu
// "Настройки" (the Explorer menu and the registration), "Помощь", "О программе", "Выход".
// Closing it ends the program.
//
// The commands check the selection and start their operation under the progress dialog
// (requests/operations.h); the options keep what the user typed between operations; the file
// list is re-read after Pack and Unpack, and the status bar says what they did. The start-up
// dispatch fills the same controls through the MainWindow seam. Messages and questions go
// through the Ui given to attach().
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/browser_window.h"
#include "app/handles.h"
#include "app/resource.h"
#include "app/shell_view.h"
#include "app/window.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "requests/dispatch.h"

namespace tarvik::app {

class TBar;
class TAbout;
class TFmHelp;

// What the commands work with besides the window itself.
struct MainParts {
  TBar* bar = nullptr;          // the progress dialog every operation runs under
  platform::Ui* ui = nullptr;   // message boxes and the input box
  TAbout* about = nullptr;
  TFmHelp* help = nullptr;
  platform::registry::Registry* registry = nullptr;  // the menu's registry commands
  std::string own_executable;   // the running program
  std::string program_folder;   // the journal's folder, where Tarvik.sfx lies
};

class TMain final : public Dialog, public requests::MainWindow {
 public:
  TMain();
  // The browser Obzor shows archives in; set once, after both windows exist.
  void set_browser(TViewArhiv& view) { view_ = &view; }
  // The other windows and services; set once, after they exist.
  void attach(const MainParts& parts) { parts_ = parts; }

  // requests::MainWindow
  void show() override;
  void open_folder(const std::string& folder) override;
  std::vector<std::string> entry_names() override;
  void select(std::size_t index) override;
  void set_archive_name(const std::string& name) override;
  pack::Selection selection() override;
  pack::PackOptions pack_options() override;
  // A browse request's archive: a failed check in the browser ends the program.
  void browse(const std::string& archive) override;

  // The shown folder: a Windows path, or "" for My Computer.
  const std::string& folder() const { return folder_; }
  // Shows My Computer (the drives) in the file list.
  void open_my_computer();
  // Re-reads the shown folder, keeping the selected names selected.
  void refresh();
  // Whether a folder the user went to is still being read (the list shows the one before).
  bool reading() const { return reading_.has_value(); }

  // The status bar's word about the last operation ("" before the first).
  std::string status_text() const;
  // Says in the status bar, across its whole width, what the last operation did.
  void say(std::string_view text);

  HWND combo() const { return box_.hwnd(); }
  HWND list() const { return list_.hwnd(); }
  HWND edit1() const { return control(IDC_EDIT1); }
  HWND control(int id) const { return item(id); }
  const std::vector<ShellEntry>& entries() const { return list_.entries(); }

 protected:
  INT_PTR handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void FormCreate();
  void fill_choices(HWND box, std::span<const UINT> captions, WPARAM chosen);
  void set_pack_glyph();
  void command(int id, int code);
  LRESULT notify(NMHDR& header);
  void activated(bool active);
  void folder_read(WPARAM tag, std::unique_ptr<FolderRead> read);
  void drive_labels_read(WPARAM tag, const DriveLabels& labels);
  bool measure_item(MEASUREITEMSTRUCT& item);
  bool draw_item(const DRAWITEMSTRUCT& item);
  void BitBtn5Click();  // Pack
  void BitBtn1Click();  // Unpack
  void TestClick();      // "Архив" > "Проверить архив"
  void UnpackToClick();  // "Архив" > "Распаковать в…"
  // Unpacks the archive of the row at `index` below `target_folder`, made level by level when
  // `target` says so; the status bar says how it went.
  void unpack_entry(std::size_t index, const std::string& target_folder, requests::Target target);
  void BitBtn4Click();  // Browse archive
  void BitBtn3Click();  // Refresh
  void BitBtn6Click();  // Exit
  void BitBtn2Click();  // Back
  void CheckBox2Click();
  // The password field or the encryption box changed: the box is enabled while a password is
  // typed, the repeat field while encryption is chosen.
  void encryption_choice_changed();
  // The kind of archive "Формат" chooses; its change retitles the name group (.kzv or .zip).
  pack::ArchiveFormat archive_format() const;
  void format_choice_changed();
  bool encrypting();
  void ShellComboBox1Change();
  void ShellListView1Click();
  void ShellListView1Changed(const NMLISTVIEW& change);
  bool may_rename(int index) const;
  // A click of the user on `row` (-1 none): counted while it is the same row, for the slow
  // second click that renames.
  void count_click(int row);
  // LVN_BEGINLABELEDIT: whether the rename box may open on the row (F2, or a deliberate
  // second click on a renamable row).
  bool begin_rename(int index);
  void select_name_stem();  // in the rename box just opened
  void rename(int index);   // opens the rename box on the row, as F2
  void rename_again(int index);
  void select_all();  // Ctrl+A
  void ShellListView1KeyDown(WORD key);
  // The archive name proposed by the entry at `index` (its name without extension), as a click
  // or the arrow keys choose it.
  void propose_name(std::size_t index);
  void ShellListView1DblClick(int index);
  bool ShellListView1Edited(int index, const wchar_t* new_name);
  void N1Click();  // About
  void N7Click();  // Help
  void N5Click();  // install the Explorer menu
  void N6Click();  // clear the Explorer menu
  void N8Click();  // clear the registration
  void N2Click();  // Exit
  // Opens `folder` ("" My Computer) at once; a folder that cannot be read is named in a
  // message and the list stays as it was. false then.
  bool open_now(const std::string& folder);
  // The user's way to a folder: it is read off the window's thread (a slow or unreachable one
  // never holds the window up) and shown when read, then `then` runs; one that cannot be read
  // is named in a message and the list stays as it was. The last way asked, or any folder
  // opened meanwhile, wins over a read still going.
  void go_to(const std::string& folder, std::function<void()> then = {});
  // The window stays at the folder it shows: a folder still being read is not shown (an
  // operation on the shown one starts, or another folder is opened).
  void stay();
  // Shows `entries` of `folder`, the box with it.
  void show_folder(const std::string& folder, std::vector<ShellEntry> entries);
  // Enter in the folder box: opens the path typed there; one that names no folder is named in
  // a message, and the window stays as it was.
  void go_to_typed();
  // WM_DROPFILES: the folder of the items dropped on the window, those of them in it selected.
  void drop_files(HDROP drop);
  void select_dropped(const std::string& folder, const std::vector<std::string>& paths);
  // The first selected entry when it is a file (an archive to unpack or browse); otherwise
  // "Не выбран архив для распаковки!" has been shown.
  std::optional<std::size_t> chosen_archive();
  void show_in_browser(const std::string& archive, TViewArhiv::Opened how);
  void browse_entry(std::size_t index);  // the archive of the file list's row, by the user
  // The file list takes the focus, and is the control that gets it back on activation.
  void focus_list();
  // The focus on the field where `field` is typed (the list when none, or it is disabled).
  void focus_option(pack::OptionField field);
  void focus_list_if_lost();
  // Whether `focus` is a field typed into among the options (name, passwords, volume size).
  bool in_option_field(HWND focus) const;
  void show_message(std::string_view text);
  // `skipped`: the files left out because they could not be read.
  void say_packed(ops::Outcome outcome, const pack::PackOptions& options, std::size_t skipped);
  void say_unpacked(ops::Outcome outcome, const std::string& archive, std::size_t skipped,
                    const std::string& folder);
  // "Замена файлов" as it stands.
  ops::ReplacePolicy replace_policy() const;
  // The dots the layout is drawn at: the monitor's `dpi`, or fewer where the window would not
  // fit into `work`.
  int layout_dpi(int dpi, const RECT& work) const;
  // Sizes the window for the layout at dpi_, at `corner` or centred in `work`.
  void place_window(const RECT& work, std::optional<POINT> corner);
  void set_status_parts();
  void centre_folder_box();  // on "Назад", whatever the heights of both
  void dpi_changed(int dpi, const RECT& suggested);

  Font font_;
  ImageList glyphs_;
  int dpi_ = 96;
  FolderBox box_;
  FileList list_;
  TViewArhiv* view_ = nullptr;
  HWND focus_ = nullptr;  // the control that had the focus when the window was deactivated
  MainParts parts_;
  std::string folder_;
  WPARAM reads_ = 0;  // the tag of the folder read the window waits for: others are stale
  // The read the user waits for: its folder and what follows when it is shown.
  struct Reading {
    std::string folder;
    std::function<void()> then;
  };
  std::optional<Reading> reading_;
  WPARAM drives_shown_ = 0;  // the tag of the last showing of My Computer: labels of others are stale
  // Rows selected by the program (a refresh, Ctrl+A, Back) propose no archive name.
  bool selecting_ = false;
  struct Selecting {
    explicit Selecting(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Selecting() { flag_ = was_; }
    Selecting(const Selecting&) = delete;
    Selecting& operator=(const Selecting&) = delete;
    bool& flag_;
    bool was_;
  };
  // The rename box: asked by F2 (or the box opened again), the row clicked and how many
  // times in a row, the row being renamed, a name refused to be typed again.
  bool rename_asked_ = false;
  int clicked_row_ = -1;
  int clicks_on_row_ = 0;
  int renamed_row_ = -1;
  std::wstring refused_name_;
};

}  // namespace tarvik::app
