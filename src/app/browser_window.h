// TViewArhiv, the archive browser "Содержимое архива": client area 640 x 486, a fixed border,
// the system menu and the minimise button only, centred on the screen. "Файл архива:" with the
// read-only Edit1 (the archive's file name), "уровень:" with the read-only Edit3 (the level),
// BitBtn1 "назад" (up); ListView1, the report list of the level's rows with the columns
// "Название", "Тип", "Создан", "Полный, байтов", "Сжат, байтов" and the folder and file images
// of ImageList1; BitBtn3 "Извлечь" and BitBtn2 "Возврат" on a lowered panel; StatusBar1.
//
// The list is virtual: it holds no row of its own, only their count, and asks for the texts
// of the rows it draws, which the browser model (browse/browser.h) keeps once. An archive of
// 100,000 entries therefore costs the listing walk and nothing per row in the control.
//
// A dialog of the resources, created once at start, hidden; show_archive shows it modally over
// the main window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/handles.h"
#include "app/window.h"
#include "requests/browsing.h"
#include "platform/ui.h"

namespace tarvik::app {

class TBar;

class TViewArhiv final : public Dialog {
 public:
  // `prompts` shows messages and the password box; `end_program` closes the main window (a
  // refused password, a missing volume of an archive an Explorer request opened: the program
  // ends).
  TViewArhiv(HWND owner, platform::Ui& prompts, std::function<void()> end_program);
  // Who opened the archive, which decides where a failed check leads: the user's own "Обзор
  // архива" back to the main window as it was; a browse request from the Explorer to the end
  // of the program.
  enum class Opened { ByUser, ByRequest };
  ~TViewArhiv() override;
  // The progress dialog the extraction runs under; set once, after it exists.
  void set_progress_dialog(TBar& bar) { bar_ = &bar; }
  // What "Извлечь" does with a file already there: the main window's "Замена файлов".
  void set_replace_policy(ops::ReplacePolicy policy) { replace_ = policy; }
  // Opens a file extracted for viewing (its full path) with its program; false with the
  // reason when it cannot. By default the system's association (ShellExecuteEx).
  using FileOpener = std::function<bool(const std::string& path, std::string& reason)>;
  void set_file_opener(FileOpener opener) { open_file_ = std::move(opener); }
  // Drags rows out (their full paths, extracted to the view folder); false with the reason when
  // the drag cannot start. By default the shell's drag and drop (drag_out).
  using FileDragger = std::function<bool(const std::vector<std::string>& paths, std::string& reason)>;
  void set_file_dragger(FileDragger dragger) { drag_files_ = std::move(dragger); }
  // The private folder the files opened from this archive were extracted to ("" when none
  // was opened); removed when the browser closes.
  const std::string& view_folder() const { return view_folder_; }

  // Obzor: shows the archive at `archive` (a full path of volume 001) in the browser, modally:
  // asks its password (a request has asked it already), lists its top level; returns when the
  // browser is closed. Its rows are extracted without asking again.
  // false when it was not shown (its check failed or it could not be read: the message has
  // been shown).
  bool show_archive(const std::string& archive, Opened how = Opened::ByUser);
  // The words of the last "Извлечь" of the archive shown last ("" when none was done).
  const std::string& extracted() const { return extracted_; }
  // The first half of show_archive: the password and the top level, then the browser shown
  // over its disabled owner. False when it is not shown (the message has been shown; the
  // program may be ending).
  bool open(const std::string& archive, Opened how = Opened::ByUser);
  bool shown() const { return shown_; }

  HWND list() const { return list_; }
  HIMAGELIST images() const { return images_.get(); }
  const requests::Browser& browser() const { return browser_; }

 protected:
  INT_PTR handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void FormCreate();
  void FormActivate();  // the list shows the level's rows
  void command(int id);
  ops::Outcome extract(std::vector<std::string> entries, std::string target_folder,
                       ops::ReplacePolicy replace, bool say_done, std::string* words = nullptr);
  // Enter or a double-click on a file row: the file is extracted to the view folder (once) and
  // opened with its program.
  void OpenFile(std::size_t row);
  // Rows dragged out of the list: extracted to the view folder (once), then dragged.
  void ListView1BeginDrag();
  // The rows' files and folders in the view folder, extracted there when not yet; nullopt when
  // that failed (the message has been shown).
  std::optional<std::vector<std::string>> extracted_for_view(const std::vector<std::size_t>& rows);
  // After extracting: a failed check of a request's archive closes the browser and ends the
  // program (true); else the browser comes back to the front.
  bool after_extract(ops::Outcome outcome);
  void remove_view_folder();
  void EnterPressed();
  INT_PTR ListView1Notify(NMHDR& header);
  void ListView1DblClick();
  void ListView1GetDispInfo(NMLVDISPINFOW& info);
  LRESULT ListView1FindItem(const NMLVFINDITEMW& find);
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

  void create_images(int size);
  void fit_list_columns();
  void dpi_changed(int dpi, const RECT& suggested);
  std::vector<std::size_t> selected_rows() const;
  // After a listing: the rows, the level; a failed check closes the browser.
  void listed(ops::Outcome outcome);
  void hide();
  // A failed check: the browser closes; the program ends when a request opened it.
  void after_failed_check();
  void run_modal();

  platform::Ui& prompts_;
  std::function<void()> end_program_;
  TBar* bar_ = nullptr;
  ops::ReplacePolicy replace_ = ops::ReplacePolicy::Ask;
  FileOpener open_file_;
  FileDragger drag_files_;
  std::string view_folder_;
  std::string extracted_;
  requests::Browser browser_;
  Opened opened_ = Opened::ByUser;
  HWND list_ = nullptr, status_ = nullptr;
  Font font_;
  ImageList images_;
  int dpi_ = 96;  // the dots the window is laid out at
  bool shown_ = false;
  ModalOwner owner_held_;  // the main window, while the browser is shown
};

}  // namespace tarvik::app
