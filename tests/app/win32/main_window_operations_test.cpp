// The main window TMain in-process under a (virtual) display: its options, packing and
// unpacking under the progress dialog (message boxes scripted through the Ui seam), the focus
// and keys around an operation.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../pack/archive_reader.h"
#include "../unpack/archive_fixture.h"
#include "app/application.h"
#include "app/bar.h"
#include "app/resource.h"
#include "app/unreadable_dialog.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "requests/operations.h"
#include "main_desk.h"
#include "unreadable_file.h"
#include "test_support.h"
#include "window_test_support.h"

using namespace tarvik;
using namespace tarvik::app;
using tarvik::test::RecordingUi;
using tarvik::test::snapshot;
using tarvik::test::TempDir;
using tarvik::test::Ticker;
using tarvik::test::shown;
using Desk = tarvik::test::MainDesk;

namespace {

// The line `choice` of "Формат" chosen, as the box reports it (0 KZV, 1 ZIP).
void choose_format(TMain& main, int choice) {
  HWND box = main.control(IDC_MAIN_FORMAT);
  ::SendMessageW(box, CB_SETCURSEL, choice, 0);
  ::SendMessageW(main.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_MAIN_FORMAT, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
}

// The archive `name` of the folder d moved to a new folder "вне" and unpacked there by the
// window's Unpack, `password` the answer to its question; the folder's path.
std::string unpack_elsewhere(Desk& desk, const std::string& name, const std::string& password) {
  desk.prompts.answers = {password};
  const std::string target = desk.dir.win("вне");
  platform::fs::create_directory(target);
  platform::fs::rename_replace(desk.in_d(name), format::join_path(target, name));
  desk.main().open_folder(target);
  desk.select({name});
  desk.click(IDC_MAIN_BITBTN1);
  return target;
}

}  // namespace

TEST(MainWindow, OptionsAndNameProposal) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  // The multi-volume box empties the size field each time and enables it while ticked.
  HWND size = main.control(IDC_MASKEDIT2);
  for (const bool ticked : {true, false, true}) {
    SCOPED_TRACE(ticked);
    set_window_text(size, "4096");
    desk.click(IDC_CHECKBOX2);
    EXPECT_EQ(window_text(size), "");
    EXPECT_EQ(::IsWindowEnabled(size) != FALSE, ticked);
  }

  // A click on an entry proposes its name without extension as the archive name; a shell
  // folder of the system (attributes 54) and a drive propose nothing.
  main.open_folder(desk.d);
  platform::fs::create_directory(desk.in_d("system"));
  ::SetFileAttributesW(platform::codepage::widen(desk.in_d("system")).c_str(),
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  // (Wine keeps no archive bit on folders: there the case cannot be made.)
  const bool system_folder = platform::fs::attributes(desk.in_d("system")) == 54u;
  test::write_file(*platform::fs::to_native(desk.in_d("архив.2026.kzv")), "");
  main.refresh();
  struct Case {
    std::string entry;  // "" a drive of My Computer
    std::string proposed;
  };
  const Case cases[] = {{"отчёт.txt", "отчёт"},     {"Фото", "Фото"}, {"архив.2026.kzv", "архив.2026"},
                        {"system", "архив.2026"},   {"", "архив.2026"}};
  for (const Case& c : cases) {
    if (c.entry == "system" && !system_folder) continue;
    SCOPED_TRACE(c.entry);
    if (c.entry.empty()) {
      main.open_my_computer();
      main.select(0);
    } else {
      desk.select({c.entry});
    }
    desk.click_list();
    EXPECT_EQ(window_text(main.edit1()), c.proposed);
  }
  // Typing stops at 20 characters, a proposal does not.
  main.set_archive_name("очень-длинное-имя-архива-2026");
  EXPECT_EQ(window_text(main.edit1()), "очень-длинное-имя-архива-2026");
}

TEST(MainWindow, PackAndUnpackCommands) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  HWND bar = desk.app->bar().hwnd();
  main.open_folder(desk.d);
  const auto before = snapshot(desk.dir.native() / "d");

  // Pack with nothing selected: the packing driver says why before the dialog opens; nothing
  // is left behind.
  bool dialog_seen = false;
  {
    Ticker watch(5, [&] { return dialog_seen = ::IsWindowVisible(bar) != FALSE; });
    desk.click(IDC_MAIN_BITBTN5);
  }
  EXPECT_FALSE(dialog_seen);
  EXPECT_FALSE(::IsWindowVisible(bar));
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kNothingSelected)});
  EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
  EXPECT_FALSE(desk.journal_left());
  EXPECT_EQ(main.status_text(), msg::kPackFailed);

  // Unpack and Browse with nothing selected, or with a folder: "Не выбран архив для распаковки!".
  for (int button : {IDC_MAIN_BITBTN1, IDC_MAIN_BITBTN4}) {
    for (const char* selected : {"", "Фото"}) {
      desk.prompts.messages.clear();
      if (*selected) {
        desk.select({selected});
      } else {
        desk.select({});
      }
      desk.click(button);
      EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kNoArchiveChosen)});
    }
  }

  // Pack the selection: the list shows the new archive afterwards, the options stay as typed,
  // the selection too; the caption names the archive being made.
  desk.prompts.messages.clear();
  desk.select({"Фото", "отчёт.txt", "sub dir"});
  main.set_archive_name("копия");
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  EXPECT_EQ(window_text(desk.app->bar().item(IDC_LABEL2)), "Упаковка: копия.kzv");
  const auto names = desk.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "копия.kzv"), names.end());
  EXPECT_EQ(main.selection().items, (std::vector<std::string>{"sub dir", "Фото", "отчёт.txt"}));
  EXPECT_EQ(window_text(main.edit1()), "копия");
  const auto archive = test::read_archive(desk.in_d("копия.kzv"));
  ASSERT_EQ(archive.records.size(), 5u);  // "sub dir" and c.txt, "Фото" and снимок.bin, отчёт.txt
  EXPECT_EQ(archive.records[4].path, *platform::codepage::to_archive(desk.in_d("отчёт.txt")));
  EXPECT_FALSE(desk.journal_left());
  // The status bar says what was made: the archive, its three files, its size.
  EXPECT_EQ(main.status_text(),
            msg::archive_made("копия.kzv", 3, platform::fs::file_size(desk.in_d("копия.kzv"))));

  // The same name again: the packing driver's message, and the status bar says no archive
  // was made.
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{msg::archive_exists(desk.in_d("копия.kzv"))});
  EXPECT_EQ(main.status_text(), msg::kPackFailed);
  desk.prompts.messages.clear();

  // Unpack it elsewhere: the same tree comes back; the list is re-read afterwards.
  TempDir other;
  std::filesystem::copy_file(*platform::fs::to_native(desk.in_d("копия.kzv")),
                             *platform::fs::to_native(other.win("копия.kzv")));
  main.open_folder(other.win());
  desk.select({"копия.kzv"});
  desk.click(IDC_MAIN_BITBTN1);
  EXPECT_TRUE(desk.prompts.messages.empty());
  EXPECT_EQ(window_text(desk.app->bar().item(IDC_LABEL2)), "Распаковка: копия.kzv");
  auto tree = snapshot(other.native());
  tree.erase("копия.kzv");
  auto packed = before;
  for (auto it = packed.begin(); it != packed.end();)
    it = it->first.starts_with("Фото") || it->first.starts_with("sub dir") || it->first == "отчёт.txt"
             ? std::next(it)
             : packed.erase(it);
  const auto keys = [](const std::map<std::string, std::string>& m) {
    std::vector<std::string> k;
    for (const auto& [name, contents] : m) k.push_back(name + " " + std::to_string(contents.size()));
    return k;
  };
  EXPECT_EQ(keys(tree), keys(packed));
  EXPECT_TRUE(tree == packed);
  EXPECT_EQ(desk.names(), (std::vector<std::string>{"sub dir", "Фото", "копия.kzv", "отчёт.txt"}));
  EXPECT_FALSE(desk.journal_left());
  EXPECT_EQ(main.status_text(), msg::files_unpacked(3, other.win()));

  // A pack after the unpack names its own archive in its caption, not the one unpacked.
  main.open_folder(desk.d);
  desk.select({"а.txt"});
  main.set_archive_name("второй");
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_EQ(window_text(desk.app->bar().item(IDC_LABEL2)), "Упаковка: второй.kzv");
}

// Pack: the progress dialog is up, its caption naming the archive being made, while the sizes
// of the selection are still being summed (the summing is held where it names the folder
// "Фото", the point it reports on the operation's thread); an Abort there ends the run with
// nothing written and no journal left.
TEST(MainWindow, ProgressDialogIsUpWhileTheSelectionIsSummed) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  TBar& bar = desk.app->bar();
  main.open_folder(desk.d);
  desk.select({"Фото", "sub dir", "отчёт.txt"});
  main.set_archive_name("счёт");
  const auto before = snapshot(desk.dir.native() / "d");

  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(release);
  std::atomic<bool> held{false};
  bar.set_item_point([&](std::string_view item) {
    if (item != "Фото" || held.exchange(true)) return;
    ::WaitForSingleObject(release, 120000);  // a guard only
  });
  bool looked = false, visible = false;
  LRESULT position = -1;
  std::string seen;
  {
    Ticker user(10, [&] {
      // Held in the summing, and the labels drawn as the run set them.
      seen = window_text(bar.item(IDC_LABEL2)) + " | " + window_text(bar.item(IDC_LABEL1));
      if (!held || window_text(bar.item(IDC_LABEL2)) != "Упаковка: счёт.kzv" ||
          window_text(bar.item(IDC_LABEL1)) != "Фото")
        return false;
      looked = true;
      visible = ::IsWindowVisible(bar.hwnd()) && !::IsIconic(bar.hwnd());
      position = ::SendMessageW(bar.item(IDC_PROGRESSBAR1), PBM_GETPOS, 0, 0);
      ::SendMessageW(bar.item(IDC_BITBTN1), BM_CLICK, 0, 0);
      ::SetEvent(release);
      return true;
    });
    desk.click(IDC_MAIN_BITBTN5);
  }
  ::SetEvent(release);  // should the window thread never have looked
  bar.set_item_point({});
  ::CloseHandle(release);

  EXPECT_TRUE(held);
  ASSERT_TRUE(looked) << "the labels never read the pack's caption and the folder being summed: " << seen;
  EXPECT_TRUE(visible);
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(bar.abort_asked());
  EXPECT_FALSE(::IsWindowVisible(bar.hwnd()));
  EXPECT_EQ(main.status_text(), msg::kRunAbortedUndone);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
  EXPECT_FALSE(desk.journal_left());
}

// Packing one large file, the bar moves while the file is compressed, long before any of its
// compressed bytes are written into the archive.
TEST(MainWindow, ProgressMovesInsideOneLargeFile) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  constexpr std::size_t kBig = 48u << 20;  // 192 blocks, which do not compress
  test::write_file(desk.dir.native() / "d" / "big.bin", test::noise(kBig, 9));
  main.open_folder(desk.d);
  desk.select({"big.bin"});
  main.set_archive_name("big");
  const auto archive = desk.dir.native() / "d" / "big.kzv";
  TBar& bar = desk.app->bar();
  int moved_inside = 0;  // the furthest step seen while the archive held none of the file's data
  {
    Ticker user(10, [&] {
      if (!::IsWindowVisible(bar.hwnd())) return false;
      const auto step = static_cast<int>(::SendMessageW(bar.item(IDC_PROGRESSBAR1), PBM_GETPOS, 0, 0));
      std::error_code error;
      const auto written = std::filesystem::file_size(archive, error);
      if (step > 0 && step < kBarRange && !error && written < (1u << 20)) moved_inside = std::max(moved_inside, step);
      return false;
    });
    desk.click(IDC_MAIN_BITBTN5);
  }
  EXPECT_GT(moved_inside, 0) << "the bar stood still until the file's compressed bytes were written";
  EXPECT_EQ(main.status_text().rfind("Создан архив big.kzv", 0), 0u) << main.status_text();
  EXPECT_GT(std::filesystem::file_size(archive), kBig);
}

// Where the focus goes and what the keys do: the file list has the focus after Pack, Unpack,
// a message and the browser, and the control that had it gets it back when the window is
// active again; Ctrl+A selects every row; Enter or a double-click on an archive opens it in
// the browser.
TEST(MainWindow, FocusAndKeys) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  HWND list = main.list();
  main.open_folder(desk.d);
  const auto from_button = [&](int id) {
    ::SetFocus(main.control(id));
    desk.click(id);
    return ::GetFocus() == list;
  };
  desk.select({"а.txt"});
  main.set_archive_name("фокус");
  EXPECT_TRUE(from_button(IDC_MAIN_BITBTN5)) << "after Pack";
  desk.select({});
  EXPECT_TRUE(from_button(IDC_MAIN_BITBTN1)) << "after the message of Unpack";
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kNoArchiveChosen)});
  TempDir other;
  std::filesystem::copy_file(*platform::fs::to_native(desk.in_d("фокус.kzv")),
                             *platform::fs::to_native(other.win("фокус.kzv")));
  main.open_folder(other.win());
  desk.select({"фокус.kzv"});
  const auto archive_row = [&] {
    const auto all = desk.names();
    return static_cast<int>(std::find(all.begin(), all.end(), "фокус.kzv") - all.begin());
  };
  ListView_SetItemState(list, archive_row(), LVIS_FOCUSED, LVIS_FOCUSED);
  EXPECT_TRUE(from_button(IDC_MAIN_BITBTN1)) << "after Unpack";
  EXPECT_TRUE(platform::fs::exists(other.win("а.txt")));
  // The keys stand on the archive's row, selected, though the list was read again (with the
  // files unpacked beside it): Enter and Down go on from there.
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), archive_row());
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), archive_row());
  EXPECT_TRUE(from_button(IDC_MAIN_BITBTN3)) << "after Refresh";
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), archive_row());

  // Backspace: the folder we came from is the row selected and focused.
  main.open_folder(desk.in_d("Фото"));
  ::SetFocus(list);
  ::SendMessageW(list, WM_KEYDOWN, VK_BACK, 0);
  desk.settle();
  ASSERT_EQ(main.folder(), desk.d);
  EXPECT_EQ(main.selection().items, std::vector<std::string>{"Фото"});
  EXPECT_EQ(desk.names()[static_cast<std::size_t>(ListView_GetNextItem(list, -1, LVNI_FOCUSED))], "Фото");

  // Another window active, then this one again: the focus where it was.
  HWND other_window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                        nullptr, nullptr, nullptr);
  for (HWND had : {main.edit1(), list}) {
    ::SetActiveWindow(main.hwnd());
    ::SetFocus(had);
    ::SetActiveWindow(other_window);
    EXPECT_NE(::GetFocus(), had);
    ::SetActiveWindow(main.hwnd());
    EXPECT_EQ(::GetFocus(), had);
  }
  ::DestroyWindow(other_window);

  // Ctrl+A: every row.
  main.open_folder(desk.d);
  desk.select({"а.txt"});
  test::press_with_ctrl(list, 'A');
  EXPECT_EQ(ListView_GetSelectedCount(list), static_cast<UINT>(desk.names().size()));

  // Alt and a button's letter, as the program's loop takes keys: Alt+О is "Обзор архива"
  // (with folders among the selection: "Не выбран архив для распаковки!"), and the focus is
  // back on the list.
  desk.prompts.messages.clear();
  desk.select({"Фото"});
  ::SetFocus(list);
  MSG alt{list, WM_SYSCHAR, L'о', 1 | (1 << 29), 0, {}};
  EXPECT_TRUE(desk.app->take_key(alt));
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kNoArchiveChosen)});
  EXPECT_EQ(::GetFocus(), list);
  desk.prompts.messages = {std::string(msg::kNoArchiveChosen)};  // as the checks below expect

  // Enter on the archive's row, and a double-click on it: the browser, showing that archive.
  const auto names = desk.names();
  const int row = static_cast<int>(std::find(names.begin(), names.end(), "фокус.kzv") - names.begin());
  ASSERT_LT(row, static_cast<int>(names.size()));
  const auto browsed = [&](const std::function<void()>& open) {
    std::string shown;
    {
      Ticker close(10, [&] {
        if (!desk.app->view().shown()) return false;
        shown = window_text(desk.app->view().item(IDC_VIEW_EDIT1));
        ::PostMessageW(desk.app->view().hwnd(), WM_CLOSE, 0, 0);
        return true;
      });
      open();
    }
    return shown;
  };
  desk.select({"фокус.kzv"});
  ListView_SetItemState(list, row, LVIS_FOCUSED, LVIS_FOCUSED);
  ::SetFocus(list);
  EXPECT_EQ(browsed([&] { ::SendMessageW(main.hwnd(), WM_COMMAND, IDOK, 0); }), "фокус.kzv");
  EXPECT_EQ(::GetFocus(), list);
  EXPECT_EQ(browsed([&] {
              NMITEMACTIVATE activate{};
              activate.hdr = {list, IDC_SHELLLISTVIEW1, static_cast<UINT>(LVN_ITEMACTIVATE)};
              activate.iItem = row;
              ::SendMessageW(main.hwnd(), WM_NOTIFY, IDC_SHELLLISTVIEW1, reinterpret_cast<LPARAM>(&activate));
            }),
            "фокус.kzv");
  EXPECT_TRUE(::IsWindow(main.hwnd()));
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kNoArchiveChosen)});
}

TEST(MainWindow, PackWithVolumesPasswordAndSelfExtracting) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  // The stub of self-extracting archives: a copy of a program that carries no archive.
  std::filesystem::copy_file(*platform::fs::to_native(platform::fs::own_executable_path()),
                             desk.dir.native() / "program" / "Tarvik.sfx");
  main.open_folder(desk.d);
  desk.select({"Фото", "sub dir"});
  main.set_archive_name("тома");
  desk.click(IDC_CHECKBOX1);
  set_window_text(main.control(IDC_MASKEDIT1), "пароль");
  desk.click(IDC_CHECKBOX2);
  set_window_text(main.control(IDC_MASKEDIT2), "40");
  ::SendMessageW(main.control(IDC_MAIN_LEVEL), CB_SETCURSEL, 2, 0);  // "максимальное"
  ::SendMessageW(main.control(IDC_MAIN_RECOVERY), CB_SETCURSEL, 2, 0);  // "10 %"
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  const auto archive = test::read_archive(desk.in_d("тома.001.exe"), /*self_extracting=*/true);
  // The recovery data lie beside it, and the list shows them.
  EXPECT_TRUE(platform::fs::is_file(desk.in_d("тома.kzr")));
  EXPECT_GE(archive.volume_files.size(), 2u);
  EXPECT_EQ(archive.stub_size, platform::fs::file_size(desk.program + "\\Tarvik.sfx"));
  EXPECT_EQ(archive.password_record.substr(0, 3), "=<N");
  EXPECT_EQ(format::decode_text(format::field_text(archive.password_record.substr(3))),
            *platform::codepage::to_archive("пароль"));
  ASSERT_EQ(archive.records.size(), 4u);
  EXPECT_EQ(archive.records[1].path, *platform::codepage::to_archive(desk.in_d("sub dir\\c.txt")));
  // Every volume is in the list; the options are as the user left them.
  const auto names = desk.names();
  for (const auto& volume : archive.volume_files)
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(format::file_name_part(volume))), names.end())
        << volume;
  const pack::PackOptions options = main.pack_options();
  EXPECT_TRUE(options.self_extracting && options.multi_volume);
  EXPECT_EQ(options.password, "пароль");
  EXPECT_EQ(options.volume_size_kb, "40");
  EXPECT_EQ(options.level, pack::kMaximalLevel);
  EXPECT_EQ(options.recovery_percent, 10);
  // Packed at that level: the streams' headers say so (78 DA).
  for (const auto& record : archive.records) {
    if (record.tag == 'F') {
      EXPECT_EQ(record.packed.substr(0, 2), "\x78\xDA") << record.path;
    }
  }
  EXPECT_FALSE(desk.journal_left());
}

// The password's options agree with what is typed: the field keeps every character, its
// group's title gives the mode's limit, clearing the password unticks encryption and empties
// the repeat. Enter in a field packs, as "Упаковать" does.
TEST(MainWindow, PasswordOptionsStayConsistent) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  HWND password = main.control(IDC_MASKEDIT1), encrypt = main.control(IDC_MAIN_ENCRYPT),
       repeat = main.control(IDC_MAIN_PASSWORD_REPEAT), group = main.control(IDC_MASKEDIT1_GROUP);
  const auto enter_in = [&](HWND field) {
    ::SetFocus(field);
    MSG enter{field, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(::IsDialogMessageW(main.hwnd(), &enter));
    desk.settle();
  };
  const auto ticked = [](HWND box) { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
  main.open_folder(desk.d);
  desk.select({"а.txt"});
  main.set_archive_name("длинный");
  const std::string sixteen = "abcdefghijklmnop";
  ::SetFocus(password);
  for (const char c : sixteen) ::SendMessageW(password, WM_CHAR, static_cast<WPARAM>(c), 0);
  EXPECT_EQ(window_text(password), sixteen);
  EXPECT_EQ(window_text(group), "Пароль (до 12 символов)");
  enter_in(password);
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kPasswordTooLong)});
  EXPECT_EQ(::GetFocus(), password);
  EXPECT_FALSE(platform::fs::exists(desk.in_d("длинный.kzv")));

  desk.click(IDC_MAIN_ENCRYPT);
  EXPECT_EQ(window_text(group), "Пароль (до 128 символов)");
  set_window_text(repeat, sixteen);
  set_window_text(password, "");
  EXPECT_FALSE(ticked(encrypt));
  EXPECT_FALSE(::IsWindowEnabled(encrypt));
  EXPECT_EQ(window_text(repeat), "");
  EXPECT_EQ(window_text(group), "Пароль (до 12 символов)");
  set_window_text(password, "новый");
  EXPECT_TRUE(::IsWindowEnabled(encrypt));
  EXPECT_FALSE(ticked(encrypt)) << "a new password starts plain";
  EXPECT_FALSE(::IsWindowEnabled(repeat));

  desk.prompts.messages.clear();
  enter_in(main.edit1());
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  EXPECT_TRUE(platform::fs::is_file(desk.in_d("длинный.kzv")));
}

// A refused option is said before the progress dialog opens, and the focus goes to the field
// to mend (its text selected); nothing is written.
TEST(MainWindow, ARefusedOptionFocusesItsField) {
  NEED_DISPLAY();
  struct Case {
    const char* what;
    std::function<void(TMain&)> set;
    std::string message;  // empty: the older archive's refusal, which names it
    int field;
    // A .zip's refusal, which names "новый.zip": ZIP is chosen and the name typed first.
    std::string_view zip_reason = {};
  };
  const Case cases[] = {
      {"no name", [](TMain& m) { m.set_archive_name(" "); }, std::string(msg::kNoArchiveName), IDC_EDIT1},
      {"archive there", [](TMain& m) { m.set_archive_name("старый"); }, "", IDC_EDIT1},
      {"no volume size",
       [](TMain& m) {
         ::SendMessageW(m.control(IDC_CHECKBOX2), BM_CLICK, 0, 0);
         set_window_text(m.control(IDC_MASKEDIT2), "");
       },
       std::string(msg::kNoVolumeSize), IDC_MASKEDIT2},
      {"volume size 0",
       [](TMain& m) {
         ::SendMessageW(m.control(IDC_CHECKBOX2), BM_CLICK, 0, 0);
         set_window_text(m.control(IDC_MASKEDIT2), "0");
       },
       msg::bad_volume_size("0"), IDC_MASKEDIT2},
      {"repeat differs",
       [](TMain& m) {
         set_window_text(m.control(IDC_MASKEDIT1), "пароль");
         ::SendMessageW(m.control(IDC_MAIN_ENCRYPT), BM_CLICK, 0, 0);
         set_window_text(m.control(IDC_MAIN_PASSWORD_REPEAT), "пароли");
       },
       std::string(msg::kPasswordsDiffer), IDC_MAIN_PASSWORD_REPEAT},
      // What only a .kzv has, asked of a .zip: the control that asks it takes the focus.
      {"zip self-extracting",
       [](TMain& m) {
         ::SendMessageW(m.control(IDC_CHECKBOX1), BM_CLICK, 0, 0);
       },
       "", IDC_CHECKBOX1, msg::kZipNoVolumes},
      {"zip volumes",
       [](TMain& m) {
         ::SendMessageW(m.control(IDC_CHECKBOX2), BM_CLICK, 0, 0);
         set_window_text(m.control(IDC_MASKEDIT2), "40");
       },
       "", IDC_CHECKBOX2, msg::kZipNoVolumes},
      {"zip recovery data",
       [](TMain& m) {
         ::SendMessageW(m.control(IDC_MAIN_RECOVERY), CB_SETCURSEL, 1, 0);
       },
       "", IDC_MAIN_RECOVERY, msg::kZipNoRecovery},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    TMain& main = desk.main();
    test::write_file(*platform::fs::to_native(desk.in_d("старый.kzv")), "older");
    main.open_folder(desk.d);
    desk.select({"а.txt"});
    if (!c.zip_reason.empty()) {
      main.set_archive_name("новый");
      choose_format(main, 1);
    }
    c.set(main);
    const auto before = snapshot(desk.dir.native() / "d");
    bool dialog_seen = false;
    {
      Ticker watch(1, [&] {
        dialog_seen |= ::IsWindowVisible(desk.app->bar().hwnd()) != FALSE;
        return false;
      });
      desk.click(IDC_MAIN_BITBTN5);
    }
    EXPECT_FALSE(dialog_seen);
    const std::string message = !c.zip_reason.empty() ? msg::zip_refused(desk.in_d("новый.zip"), c.zip_reason)
                                : c.message.empty() ? msg::archive_exists(desk.in_d("старый.kzv"))
                                                    : c.message;
    EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{message});
    EXPECT_EQ(::GetFocus(), main.control(c.field));
    EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
    EXPECT_EQ(main.status_text(), msg::kPackFailed);
  }
}

// The encryption box: enabled by a typed password, it lets the password be longer and asks
// for it twice; a mismatch packs nothing; the archive made holds no run of a file's bytes and
// no form of the password, and the window's own Unpack gives the files back.
TEST(MainWindow, PackEncryptedWithTheCheckBox) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  main.open_folder(desk.d);
  desk.select({"Б.txt", "Фото"});
  main.set_archive_name("тайна");
  HWND encrypt = main.control(IDC_MAIN_ENCRYPT);
  const std::string password = "пароль длиннее двенадцати знаков";
  set_window_text(main.control(IDC_MASKEDIT1), "   ");
  EXPECT_FALSE(::IsWindowEnabled(encrypt)) << "blanks are no password";
  set_window_text(main.control(IDC_MASKEDIT1), "x");
  ASSERT_TRUE(::IsWindowEnabled(encrypt));
  desk.click(IDC_MAIN_ENCRYPT);
  EXPECT_TRUE(::IsWindowEnabled(main.control(IDC_MAIN_PASSWORD_REPEAT)));
  EXPECT_GE(::SendMessageW(main.control(IDC_MASKEDIT1), EM_GETLIMITTEXT, 0, 0), 64);
  set_window_text(main.control(IDC_MASKEDIT1), password);
  set_window_text(main.control(IDC_MAIN_PASSWORD_REPEAT), password + "!");
  desk.click(IDC_MAIN_BITBTN5);
  ASSERT_EQ(desk.prompts.messages.size(), 1u);
  EXPECT_EQ(desk.prompts.messages[0], msg::kPasswordsDiffer);
  EXPECT_FALSE(platform::fs::exists(desk.in_d("тайна.kzv")));

  desk.prompts.messages.clear();
  set_window_text(main.control(IDC_MAIN_PASSWORD_REPEAT), password);
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  const std::string bytes = test::read_file(*platform::fs::to_native(desk.in_d("тайна.kzv")));
  EXPECT_EQ(bytes.substr(0, 10), std::string("KZV A2.0\0 ", 10));
  const std::string photo =
      test::read_file(*platform::fs::to_native(desk.in_d("Фото\\снимок.bin")));
  for (std::size_t i = 0; i + 64 <= photo.size(); i += 4096)
    EXPECT_EQ(bytes.find(photo.substr(i, 64)), std::string::npos) << "bytes at " << i;
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find(*platform::codepage::to_archive(password)), std::string::npos);
  // The password does not stay in the window after an encrypted pack, nor the encryption it
  // was for; the other options do.
  EXPECT_EQ(window_text(main.control(IDC_MASKEDIT1)), "");
  EXPECT_EQ(window_text(main.control(IDC_MAIN_PASSWORD_REPEAT)), "");
  EXPECT_EQ(window_text(main.edit1()), "тайна");
  EXPECT_EQ(::SendMessageW(encrypt, BM_GETCHECK, 0, 0), BST_UNCHECKED);

  // A long password typed without encryption: refused, as the plain kind takes 12 characters.
  set_window_text(main.control(IDC_MASKEDIT1), password);
  EXPECT_FALSE(::IsWindowEnabled(main.control(IDC_MAIN_PASSWORD_REPEAT)));
  main.set_archive_name("открыто");
  desk.click(IDC_MAIN_BITBTN5);
  ASSERT_EQ(desk.prompts.messages.size(), 1u);
  EXPECT_EQ(desk.prompts.messages[0], msg::kPasswordTooLong);
  EXPECT_FALSE(platform::fs::exists(desk.in_d("открыто.kzv")));

  // Unpacked where it lies, over nothing: the password asked once, the files as they were.
  desk.prompts.messages.clear();
  const std::string target = unpack_elsewhere(desk, "тайна.kzv", password);
  EXPECT_EQ(desk.prompts.questions.size(), 1u);
  EXPECT_EQ(
      test::read_file(*platform::fs::to_native(format::join_path(target, "Фото\\снимок.bin"))),
      photo);
  EXPECT_FALSE(desk.journal_left());

  // "Шифровать также имена файлов", enabled with encryption alone: the archive holds no name.
  HWND names = main.control(IDC_MAIN_ENCRYPT_NAMES);
  main.open_folder(desk.d);
  desk.select({"Б.txt", "Фото"});
  main.set_archive_name("скрыто");
  set_window_text(main.control(IDC_MASKEDIT1), password);
  EXPECT_FALSE(::IsWindowEnabled(names));
  desk.click(IDC_MAIN_ENCRYPT);
  ASSERT_TRUE(::IsWindowEnabled(names));
  desk.click(IDC_MAIN_ENCRYPT_NAMES);
  set_window_text(main.control(IDC_MAIN_PASSWORD_REPEAT), password);
  desk.prompts.messages.clear();
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  const std::string hidden = test::read_file(*platform::fs::to_native(desk.in_d("скрыто.kzv")));
  for (const char* name : {"снимок", "Фото", "Б.txt"})
    EXPECT_EQ(hidden.find(*platform::codepage::to_archive(name)), std::string::npos) << name;
  EXPECT_EQ(hidden[format::kHeaderFixedBytes], format::kHiddenNamesTag);
  // The status bar counts what was packed, though no name can be read without the password.
  EXPECT_EQ(main.status_text(), msg::archive_made("скрыто.kzv", 2, hidden.size()));
}

// "Формат: ZIP": the name group says .zip; the pack makes NAME.zip (AES-256 with the password
// and the encryption box); the choice stays for the next pack; the window's own Unpack gives
// the files back from it. "KZV" again makes a .kzv.
TEST(MainWindow, PacksAZipWhenZipIsChosen) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  main.open_folder(desk.d);
  desk.select({"Б.txt", "Фото"});
  main.set_archive_name("письмо");
  choose_format(main, 1);
  EXPECT_EQ(desk.text(IDC_EDIT1_GROUP), "Имя нового архива .zip");
  EXPECT_EQ(main.pack_options().format, pack::ArchiveFormat::Zip);
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  EXPECT_FALSE(platform::fs::exists(desk.in_d("письмо.kzv")));
  const std::string plain = test::read_file(*platform::fs::to_native(desk.in_d("письмо.zip")));
  EXPECT_EQ(plain.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_NE(main.status_text().find("письмо.zip: 2 "), std::string::npos) << main.status_text();

  // Encrypted: the entries carry AES's extra field and no run of a file's bytes is in the
  // archive.
  const std::string password = "пароль для zip";
  main.set_archive_name("тайна");
  set_window_text(main.control(IDC_MASKEDIT1), password);
  desk.click(IDC_MAIN_ENCRYPT);
  set_window_text(main.control(IDC_MAIN_PASSWORD_REPEAT), password);
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(desk.prompts.messages.empty()) << desk.prompts.messages[0];
  const std::string secret = test::read_file(*platform::fs::to_native(desk.in_d("тайна.zip")));
  ASSERT_GE(secret.size(), 30u);
  // WinZip's AES extra field: AE-2, vendor "AE", 256-bit keys.
  EXPECT_NE(secret.find(std::string("\x01\x99\x07\x00\x02\x00" "AE\x03", 9)), std::string::npos);
  const std::string photo = test::read_file(*platform::fs::to_native(desk.in_d("Фото\\снимок.bin")));
  for (std::size_t i = 0; i + 64 <= photo.size(); i += 4096)
    EXPECT_EQ(secret.find(photo.substr(i, 64)), std::string::npos) << "bytes at " << i;
  EXPECT_EQ(::SendMessageW(main.control(IDC_MAIN_FORMAT), CB_GETCURSEL, 0, 0), 1) << "the choice is kept";
  EXPECT_EQ(desk.text(IDC_EDIT1_GROUP), "Имя нового архива .zip");

  // Unpacked by the window elsewhere: the password asked once, the files as they were.
  const std::string target = unpack_elsewhere(desk, "тайна.zip", password);
  EXPECT_EQ(desk.prompts.questions.size(), 1u);
  EXPECT_EQ(test::read_file(*platform::fs::to_native(format::join_path(target, "Фото\\снимок.bin"))), photo);
  EXPECT_EQ(test::read_file(*platform::fs::to_native(format::join_path(target, "Б.txt"))),
            test::read_file(*platform::fs::to_native(desk.in_d("Б.txt"))));
  EXPECT_FALSE(desk.journal_left());

  // Back to KZV: the title and the kind of archive follow.
  choose_format(main, 0);
  EXPECT_EQ(desk.text(IDC_EDIT1_GROUP), "Имя нового архива .kzv");
  main.open_folder(desk.d);
  desk.select({"а.txt"});
  main.set_archive_name("снова");
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_TRUE(platform::fs::is_file(desk.in_d("снова.kzv")));
  EXPECT_FALSE(platform::fs::exists(desk.in_d("снова.zip")));
}

TEST(MainWindow, UnpackOfAnArchiveThatFailsItsCheckReturnsToTheWindow) {
  NEED_DISPLAY();
  Desk desk;
  {
    requests::DirectDialog direct(desk.prompts);
    pack::PackOptions options;
    options.archive_name = "тайный";
    options.password = "верный";
    options.program_folder = desk.program;
    ASSERT_EQ(requests::pack({desk.d, {"а.txt"}}, options, ops::OperationCode::PackRequest, direct),
              ops::Outcome::Done);
  }
  {
    std::string bytes = test::read_file(*platform::fs::to_native(desk.in_d("тайный.kzv")));
    bytes[60] ^= 1;
    test::write_file(*platform::fs::to_native(desk.in_d("битый.kzv")), bytes);
  }
  test::write_file(*platform::fs::to_native(desk.in_d("текст.kzv")),
                   "Это просто текст, а не архив.\r\n");
  struct Case {
    const char* archive;
    std::optional<std::string> answer;  // nullopt: nothing is asked
    std::string message;
  };
  const Case cases[] = {
      {"тайный.kzv", "неверный", std::string(msg::kWrongPassword)},
      {"битый.kzv", std::nullopt, std::string(msg::kChecksumError)},
      {"текст.kzv", std::nullopt, msg::not_an_archive(desk.in_d("текст.kzv"))},
  };
  desk.main().open_folder(desk.d);
  set_window_text(desk.main().edit1(), "мой");
  set_window_text(desk.main().control(IDC_MASKEDIT1), "пароль");
  ::SendMessageW(desk.main().control(IDC_CHECKBOX1), BM_SETCHECK, BST_CHECKED, 0);
  const auto before = snapshot(desk.dir.native() / "d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    desk.prompts = RecordingUi{};
    desk.prompts.confirm_answers = {false};  // "Нет" to extracting the intact files
    desk.select({c.archive});
    if (c.answer) desk.prompts.answers.push_back(*c.answer);
    desk.click(IDC_MAIN_BITBTN1);
    EXPECT_EQ(desk.prompts.questions.size(), c.answer ? 1u : 0u);
    EXPECT_EQ(desk.prompts.confirmations.size(), std::string_view(c.archive) == "битый.kzv" ? 1u : 0u);
    EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{c.message});
    ASSERT_TRUE(::IsWindow(desk.main().hwnd()));
    EXPECT_TRUE(::IsWindowVisible(desk.main().hwnd()));
    EXPECT_EQ(desk.main().folder(), desk.d);
    EXPECT_EQ(desk.main().selection().items, std::vector<std::string>{c.archive});
    EXPECT_EQ(desk.text(IDC_EDIT1), "мой");
    EXPECT_EQ(desk.text(IDC_MASKEDIT1), "пароль");
    EXPECT_EQ(::SendMessageW(desk.main().control(IDC_CHECKBOX1), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
    EXPECT_FALSE(desk.journal_left());
    EXPECT_EQ(desk.main().status_text(), msg::kUnpackFailed);
    // "Обзор архива" says the same of it, and the status bar that it was not opened (a damaged
    // archive may still be listed: its rows are checked when extracted).
    if (std::string_view(c.archive) == "битый.kzv") continue;
    desk.prompts = RecordingUi{};
    if (c.answer) desk.prompts.answers.push_back(*c.answer);
    desk.click(IDC_MAIN_BITBTN4);
    EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(desk.main().status_text(), msg::kArchiveNotOpened);
  }
}

// A damaged archive with recovery data beside it: "Распаковать" offers the repair, repairs it
// under the progress dialog, then unpacks as asked; the damaged file is kept as ".bad".
TEST(MainWindow, UnpackOfADamagedArchiveOffersTheRepairThenUnpacks) {
  NEED_DISPLAY();
  Desk desk;
  const std::string data = test::noise(200000, 5);
  test::write_file(*platform::fs::to_native(desk.in_d("данные.bin")), data);
  {
    requests::DirectDialog direct(desk.prompts);
    pack::PackOptions options;
    options.archive_name = "спасение";
    options.recovery_percent = 20;
    options.program_folder = desk.program;
    ASSERT_EQ(requests::pack({desk.d, {"данные.bin"}}, options, ops::OperationCode::PackRequest, direct),
              ops::Outcome::Done);
  }
  platform::fs::remove_file(desk.in_d("данные.bin"));
  const std::string archive = desk.in_d("спасение.kzv");
  const std::string sound = test::read_file(*platform::fs::to_native(archive));
  std::string damaged = sound;
  for (std::size_t i = 50000; i < 60000; ++i) damaged[i] = 0;
  test::write_file(*platform::fs::to_native(archive), damaged);

  desk.main().open_folder(desk.d);
  desk.prompts = RecordingUi{};
  desk.prompts.confirm_answers = {true};
  desk.select({"спасение.kzv"});
  desk.click(IDC_MAIN_BITBTN1);
  ASSERT_EQ(desk.prompts.confirmations.size(), 1u);
  EXPECT_TRUE(desk.prompts.confirmations[0].ends_with(msg::kRepairQuestion)) << desk.prompts.confirmations[0];
  // The check's message, then the repair's words; the unpack itself says nothing more.
  ASSERT_EQ(desk.prompts.messages.size(), 2u);
  EXPECT_EQ(desk.prompts.messages[0], msg::kChecksumError);
  EXPECT_TRUE(desk.prompts.messages[1].starts_with("Архив восстановлен.")) << desk.prompts.messages[1];
  EXPECT_TRUE(test::same_bytes(test::read_file(*platform::fs::to_native(archive)), sound));
  EXPECT_TRUE(test::same_bytes(test::read_file(*platform::fs::to_native(archive + ".bad")), damaged));
  EXPECT_TRUE(test::same_bytes(test::read_file(*platform::fs::to_native(desk.in_d("данные.bin"))), data));
  EXPECT_FALSE(desk.journal_left());
}

// "Архив" > "Проверить архив" and "Распаковать в…" on the archive selected: the check runs
// under the progress dialog and ends with its verdict (a damaged archive named by its fault);
// the folder chooser proposes the archive's own name beside it, takes a folder typed relative
// to the one shown (its levels made), refuses an empty field and changes nothing on "Отмена".
TEST(MainWindow, ArchiveMenuTestsAndUnpacksToAChosenFolder) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  {
    requests::DirectDialog direct(desk.prompts);
    pack::PackOptions options;
    options.archive_name = "мой";
    options.program_folder = desk.program;
    ASSERT_EQ(requests::pack({desk.d, {"а.txt", "Фото"}}, options, ops::OperationCode::PackRequest, direct),
              ops::Outcome::Done);
    std::string bytes = test::read_file(*platform::fs::to_native(desk.in_d("мой.kzv")));
    bytes[bytes.size() - 40] ^= 1;
    test::write_file(*platform::fs::to_native(desk.in_d("битый.kzv")), bytes);
  }
  main.open_folder(desk.d);
  const auto menu = [&](int id) { ::SendMessageW(main.hwnd(), WM_COMMAND, id, 0); };
  const auto before = snapshot(desk.dir.native() / "d");

  // Проверить архив.
  struct Checked {
    const char* archive;
    std::vector<std::string> messages;
    std::string status;
  };
  const std::string whole = desk.in_d("мой.kzv");
  const Checked checks[] = {
      {"мой.kzv",
       {std::string(msg::kProtectionNone) + "\n" + msg::no_errors_found(whole)},
       msg::no_errors_found(whole)},
      {"битый.kzv", {std::string(msg::kChecksumError)}, std::string(msg::kTestNotPassed)},
  };
  for (const Checked& c : checks) {
    SCOPED_TRACE(c.archive);
    desk.prompts = RecordingUi{};
    desk.select({c.archive});
    bool dialog_seen = false;
    {
      Ticker watch(1, [&] {
        dialog_seen |= ::IsWindowVisible(desk.app->bar().hwnd()) != FALSE;
        return false;
      });
      menu(IDM_TEST);
    }
    EXPECT_EQ(desk.prompts.messages, c.messages);
    EXPECT_EQ(main.status_text(), c.status);
    EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
    EXPECT_FALSE(desk.journal_left());
    if (c.status != msg::kTestNotPassed) {
      EXPECT_TRUE(dialog_seen);
      EXPECT_EQ(window_text(desk.app->bar().item(IDC_LABEL2)), "Проверка: мой.kzv");
    }
  }

  // Распаковать в…: each step acts on the dialog once it shows.
  const auto chooser = [] {
    return ::FindWindowW(L"#32770", platform::codepage::widen("Распаковать в папку").c_str());
  };
  desk.prompts = RecordingUi{};
  desk.select({"мой.kzv"});
  std::string proposed;
  bool refused_empty = false;
  {
    int step = 0;
    Ticker user(20, [&] {
      HWND dialog = chooser();
      if (!dialog || !::IsWindowVisible(dialog)) return false;
      HWND field = ::GetDlgItem(dialog, IDC_UNPACK_TO_FOLDER);
      if (step == 0) {
        proposed = window_text(field);
        set_window_text(field, "  ");
        ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);  // Enter: refused, the dialog stays
        refused_empty = ::IsWindowVisible(dialog) && desk.prompts.messages.size() == 1;
        step = 1;
        return false;
      }
      set_window_text(field, "вложенная\\папка");
      ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      return true;
    });
    menu(IDM_UNPACK_TO);
    EXPECT_TRUE(user.done());
  }
  EXPECT_EQ(proposed, desk.in_d("мой"));
  EXPECT_TRUE(refused_empty);
  EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(msg::kNoTargetFolder)});
  const std::string target = desk.in_d("вложенная\\папка");
  EXPECT_EQ(test::read_file(*platform::fs::to_native(target + "\\а.txt")), "первый");
  EXPECT_EQ(test::read_file(*platform::fs::to_native(target + "\\Фото\\снимок.bin")), test::noise(60000, 3));
  EXPECT_EQ(main.status_text(), requests::unpacked_words(2, 0, target));
  EXPECT_FALSE(desk.journal_left());

  // Отмена (Esc): nothing is made.
  std::filesystem::remove_all(*platform::fs::to_native(desk.in_d("вложенная")));
  {
    Ticker user(20, [&] {
      HWND dialog = chooser();
      if (!dialog || !::IsWindowVisible(dialog)) return false;
      ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return true;
    });
    menu(IDM_UNPACK_TO);
    EXPECT_TRUE(user.done());
  }
  EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
}

// The question about a file packing cannot read: the path and the reason shown, each button
// its answer, Enter "Повторить", Esc and the close box "Отмена".
TEST(MainWindow, TheUnreadableFileQuestion) {
  NEED_DISPLAY();
  Desk desk;
  using Answer = platform::UnreadableAnswer;
  struct Case {
    const char* what;
    std::function<void(HWND)> act;
    Answer answer;
  };
  const auto click = [](int id) {
    return [id](HWND q) { ::SendMessageW(::GetDlgItem(q, id), BM_CLICK, 0, 0); };
  };
  const Case cases[] = {
      {"Повторить", click(IDC_UNREADABLE_RETRY), Answer::Retry},
      {"Пропустить", click(IDC_UNREADABLE_SKIP), Answer::Skip},
      {"Пропустить все", click(IDC_UNREADABLE_SKIP_ALL), Answer::SkipAll},
      {"Отмена", click(IDCANCEL), Answer::Cancel},
      {"Enter", [](HWND q) { ::SendMessageW(q, WM_COMMAND, IDOK, 0); }, Answer::Retry},
      {"close box", [](HWND q) { ::SendMessageW(q, WM_CLOSE, 0, 0); }, Answer::Cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TUnreadable question(desk.main().hwnd());
    std::string path, reason;
    bool owner_disabled = false;
    Ticker user(20, [&] {
      if (!::IsWindowVisible(question.hwnd())) return false;
      path = window_text(question.item(IDC_UNREADABLE_PATH));
      reason = window_text(question.item(IDC_UNREADABLE_REASON));
      owner_disabled = !::IsWindowEnabled(desk.main().hwnd());
      c.act(question.hwnd());
      return true;
    });
    EXPECT_EQ(question.ask("C:\\d\\занят.txt", "файл занят другим процессом"), c.answer);
    EXPECT_EQ(path, "C:\\d\\занят.txt");
    EXPECT_EQ(reason, msg::unreadable_reason("файл занят другим процессом"));
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(::IsWindowEnabled(desk.main().hwnd()));
  }
}

// A file another program holds locked, packed from the window: "Пропустить" leaves it out and
// the status bar counts it; "Отмена" ends the run with nothing left.
TEST(MainWindow, ALockedFileIsAskedAboutWhilePacking) {
  NEED_DISPLAY();
  for (const auto answer : {platform::UnreadableAnswer::Skip, platform::UnreadableAnswer::Cancel}) {
    const bool skip = answer == platform::UnreadableAnswer::Skip;
    SCOPED_TRACE(skip ? "Пропустить" : "Отмена");
    Desk desk;
    TMain& main = desk.main();
    test::UnreadableFile locked(desk.in_d("занят.txt"), "занят");
    main.open_folder(desk.d);
    desk.select({"а.txt", "занят.txt"});
    main.set_archive_name("с");
    const auto before = test::names_below(desk.dir.native() / "d");  // it cannot be read
    desk.prompts.unreadable_answers.push_back(answer);
    desk.click(IDC_MAIN_BITBTN5);
    EXPECT_EQ(desk.prompts.unreadable_questions, std::vector<std::string>{desk.in_d("занят.txt")});
    EXPECT_TRUE(desk.prompts.messages.empty());
    EXPECT_FALSE(desk.journal_left());
    if (!skip) {
      EXPECT_EQ(test::names_below(desk.dir.native() / "d"), before);
      EXPECT_EQ(main.status_text(), msg::kRunAbortedUndone);
      continue;
    }
    const auto archive = test::read_archive(desk.in_d("с.kzv"));
    ASSERT_EQ(archive.records.size(), 1u);
    EXPECT_EQ(archive.records[0].path, *platform::codepage::to_archive(desk.in_d("а.txt")));
    EXPECT_EQ(main.status_text(),
              msg::archive_made_skipping("с.kzv", 1, platform::fs::file_size(desk.in_d("с.kzv")), 1));
  }
}
