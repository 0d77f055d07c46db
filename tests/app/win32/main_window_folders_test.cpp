// The main window TMain in-process under a (virtual) display: the folder box and the file
// list (folders read off the window's thread, typed paths, dropped files, drives that never
// hold it up, renaming in place, sorting, the name proposed by the arrow keys).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../unpack/archive_fixture.h"
#include "app/application.h"
#include "app/resource.h"
#include "app/shell_view.h"
#include "format/messages.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "main_desk.h"
#include "test_support.h"
#include "window_test_support.h"

using namespace tarvik;
using namespace tarvik::app;
using tarvik::test::snapshot;
using tarvik::test::shown;
using Desk = tarvik::test::MainDesk;

// Where "Назад" goes: the parent folder, and My Computer from a drive's or a share's root.
TEST(MainWindow, BackGoesToTheParentFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a", "C:\\"},
      {"C:\\", ""},
      {"", ""},
      {"\\\\server\\share\\docs", "\\\\server\\share"},
      {"\\\\server\\share", ""},
      {"\\\\server\\share\\", ""},
      {"\\\\server\\Общие папки", ""},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(parent_folder(from), to) << from;
}

TEST(MainWindow, FolderViews) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  // Started without a request: My Computer, its drives, the box saying so.
  EXPECT_EQ(main.folder(), "");
  EXPECT_EQ(window_text(main.combo()), "Мой компьютер");
  const auto drives = desk.names();
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  for (const auto& e : main.entries()) EXPECT_TRUE(e.is_drive);

  // A folder: folders first, then files, each by name without regard to case; hidden entries
  // shown; every row with an icon and a type.
  test::write_file(*platform::fs::to_native(desk.in_d("я.txt")), "");
  test::write_file(*platform::fs::to_native(desk.in_d("скрытый.txt")), "");
  ::SetFileAttributesW(platform::codepage::widen(desk.in_d("скрытый.txt")).c_str(),
                       FILE_ATTRIBUTE_HIDDEN);
  // The process's current folder is never the shown one (which would hold it).
  const std::string current = platform::fs::current_directory();
  main.open_folder(desk.d);
  EXPECT_EQ(window_text(main.combo()), desk.d);
  EXPECT_EQ(platform::fs::current_directory(), current);
  EXPECT_EQ(desk.names(), (std::vector<std::string>{"sub dir", "Фото", "а.txt", "Б.txt", "отчёт.txt",
                                                     "скрытый.txt", "я.txt"}));
  HWND list = main.list();
  wchar_t text[64];
  ListView_GetItemText(list, 0, 2, text, 64);
  EXPECT_EQ(platform::codepage::narrow(text), "Папка с файлами");
  ListView_GetItemText(list, 3, 1, text, 64);
  EXPECT_EQ(platform::codepage::narrow(text), "40 КБ");  // 40,000 bytes, rounded up to kilobytes
  for (int i = 0; i < ListView_GetItemCount(list); ++i) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = i;
    ASSERT_TRUE(ListView_GetItem(list, &item));
    EXPECT_GE(item.iImage, 0) << i;
  }

  // Double-click (or Enter) on a folder enters it; on a file nothing happens.
  const auto activate = [&](int index) {
    desk.activate(index);
    desk.settle();
  };
  activate(3);
  EXPECT_EQ(main.folder(), desk.d);
  activate(1);
  EXPECT_EQ(main.folder(), desk.in_d("Фото"));
  EXPECT_EQ(desk.names(), std::vector<std::string>{"снимок.bin"});
  // Enter in the list, through the window's dialog keys as the message loop passes it on,
  // opens the focused folder.
  main.open_folder(desk.d);
  ::SetFocus(list);
  ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  MSG enter{list, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(::IsDialogMessageW(main.hwnd(), &enter));
  desk.settle();
  EXPECT_EQ(main.folder(), desk.in_d("sub dir"));

  // Back: to the parent folder, from a drive root to My Computer, and nowhere from there.
  struct Case {
    std::string from;
    std::string to;
  };
  const Case cases[] = {
      {desk.in_d("Фото"), desk.d},
      {"C:\\windows\\system32", "C:\\windows"},
      {"C:\\windows", "C:\\"},
      {"C:\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    if (c.from.empty())
      main.open_my_computer();
    else
      main.open_folder(c.from);
    desk.click(IDC_MAIN_BITBTN2);
    EXPECT_EQ(main.folder(), c.to);
    EXPECT_EQ(window_text(main.combo()), c.to.empty() ? "Мой компьютер" : c.to);
    EXPECT_EQ(platform::fs::current_directory(), current);
  }
  // The folder box: choosing a drive opens it, choosing My Computer shows the drives.
  main.open_folder(desk.d);
  desk.choose_in_box(L"C:\\");
  EXPECT_EQ(main.folder(), "C:\\");
  desk.choose_in_box(L"Мой компьютер");
  EXPECT_EQ(main.folder(), "");
  EXPECT_TRUE(desk.prompts.messages.empty());
}

// A folder the user goes to is read off the window's thread: the window shows the folder
// before until it has been read; the last folder asked for wins over an earlier one still
// being read, and so does a folder opened meanwhile; one that cannot be read is named, and the
// window stays where it was.
TEST(MainWindow, FolderIsReadOffTheWindowThread) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  main.open_folder(desk.d);
  const auto in_d = desk.names();
  ASSERT_EQ(in_d[1], "Фото");
  desk.activate(1);
  EXPECT_TRUE(main.reading());
  EXPECT_EQ(main.folder(), desk.d);  // nothing waited for the read
  EXPECT_EQ(desk.names(), in_d);
  desk.settle();
  EXPECT_EQ(main.folder(), desk.in_d("Фото"));
  EXPECT_EQ(desk.names(), std::vector<std::string>{"снимок.bin"});

  // Two ways asked one after the other: the second wins, whichever read ends first.
  main.open_folder(desk.d);
  desk.activate(0);  // "sub dir"
  ::SendMessageW(main.control(IDC_MAIN_BITBTN2), BM_CLICK, 0, 0);
  desk.settle();
  EXPECT_EQ(main.folder(), std::string(format::folder_part(desk.d)));
  // A folder opened (by a request) while one is read stays.
  main.open_folder(desk.d);
  desk.activate(0);
  main.open_folder(desk.in_d("Фото"));
  EXPECT_FALSE(main.reading());
  EXPECT_EQ(main.folder(), desk.in_d("Фото"));

  // Pack works in the folder shown, and the window stays there: a read still going is dropped.
  main.open_folder(desk.d);
  desk.select({"а.txt"});
  main.set_archive_name("здесь");
  desk.activate(1);
  EXPECT_TRUE(main.reading());
  desk.click(IDC_MAIN_BITBTN5);
  EXPECT_FALSE(main.reading());
  EXPECT_EQ(main.folder(), desk.d);
  ASSERT_TRUE(platform::fs::exists(desk.in_d("здесь.kzv")));
  EXPECT_EQ(main.status_text(),
            msg::archive_made("здесь.kzv", 1, platform::fs::file_size(desk.in_d("здесь.kzv"))));

  // A folder gone since it was listed: its message, and the list stays.
  // (A folder no read of this test has touched: one may still be going.)
  platform::fs::create_directory(desk.in_d("ушедшая"));
  main.open_folder(desk.d);
  const auto listed = desk.names();
  const auto gone = std::find(listed.begin(), listed.end(), "ушедшая");
  ASSERT_NE(gone, listed.end());
  std::filesystem::remove_all(*platform::fs::to_native(desk.in_d("ушедшая")));
  desk.activate(static_cast<int>(gone - listed.begin()));
  desk.settle();
  ASSERT_EQ(desk.prompts.messages.size(), 1u);
  EXPECT_TRUE(desk.prompts.messages[0].starts_with(msg::cannot_open(desk.in_d("ушедшая"), ""))) << desk.prompts.messages[0];
  EXPECT_EQ(main.folder(), desk.d);
  EXPECT_EQ(desk.names(), listed);
  EXPECT_EQ(desk.box_text(), desk.d);
}

// The shown folder is not held open: however the window came to it (a request, a double-click,
// Back, a typed path, a drop), the Explorer can rename it meanwhile.
TEST(MainWindow, ShownFolderCanBeRenamed) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  const std::string photos = desk.in_d("Фото"), renamed = desk.in_d("Фото-2");
  platform::fs::create_directory(format::join_path(photos, "внутри"));
  const std::function<void()> ways[] = {
      [&] { main.open_folder(photos); },
      [&] {
        main.open_folder(desk.d);
        ASSERT_EQ(main.entries()[1].name, "Фото");
        desk.activate(1);
        desk.settle();
      },
      [&] {
        main.open_folder(format::join_path(photos, "внутри"));
        desk.click(IDC_MAIN_BITBTN2);
      },
      [&] {
        main.open_folder(desk.d);
        desk.enter_in_box("Фото");
      },
      [&] { desk.drop({format::join_path(photos, "снимок.bin")}); },
  };
  int way = 0;
  for (const auto& arrive : ways) {
    SCOPED_TRACE(way++);
    arrive();
    ASSERT_EQ(main.folder(), photos);
    EXPECT_TRUE(::MoveFileW(platform::codepage::widen(photos).c_str(),
                            platform::codepage::widen(renamed).c_str()))
        << "error " << ::GetLastError();
    ASSERT_TRUE(::MoveFileW(platform::codepage::widen(renamed).c_str(),
                            platform::codepage::widen(photos).c_str()));
  }
  EXPECT_TRUE(desk.prompts.messages.empty());
}

// A path typed into the folder box and entered: a full one, one relative to the shown folder,
// quoted, with "/" or a "\" at its end, a drive, the caption of one of the box's places. One
// that names no folder says so and why (an error), and the window stays where it was.
TEST(MainWindow, TypedPathInTheFolderBox) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  const std::string root = desk.d.substr(0, 3);
  const auto at = [&](const std::string& folder) {
    if (folder.empty())
      main.open_my_computer();
    else
      main.open_folder(folder);
  };
  const auto shown = [](const std::string& folder) { return folder.empty() ? std::string("Мой компьютер") : folder; };
  struct Opened {
    std::string typed;
    std::string from;
    std::string to;
  };
  const Opened opened[] = {
      {desk.in_d("Фото"), desk.d, desk.in_d("Фото")},
      {"..", desk.in_d("Фото"), desk.d},
      {"sub dir\\", desk.d, desk.in_d("sub dir")},
      {"../Фото", desk.in_d("sub dir"), desk.in_d("Фото")},
      {" \"" + desk.d + "\" ", "", desk.d},
      {"\\", desk.d, root},
      {root.substr(0, 2), "", root},
      {"мой компьютер", desk.d, ""},
  };
  for (const Opened& c : opened) {
    SCOPED_TRACE(c.typed);
    at(c.from);
    desk.enter_in_box(c.typed);
    EXPECT_EQ(main.folder(), c.to);
    EXPECT_EQ(desk.box_text(), shown(c.to));
    EXPECT_EQ(::GetFocus(), main.list());
  }
  EXPECT_TRUE(desk.prompts.messages.empty());

  struct Refused {
    std::string typed;
    std::string from;
    std::string named;
    std::string_view reason;
  };
  const Refused refused[] = {
      {desk.in_d("нет"), desk.d, desk.in_d("нет"), msg::kNoSuchFolder},
      {"нет\\глубже", desk.in_d("Фото"), desk.in_d("Фото\\нет\\глубже"), msg::kNoSuchFolder},
      {"а.txt", desk.d, desk.in_d("а.txt"), msg::kFileNotFolder},
      {"Фото", "", "Фото", msg::kPathNotFull},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.typed);
    at(c.from);
    const auto before = desk.names();
    desk.prompts.messages.clear();
    desk.enter_in_box(c.typed);
    ASSERT_EQ(desk.prompts.messages, std::vector<std::string>{msg::cannot_open_folder(c.named, c.reason)});
    EXPECT_EQ(msg::kind_of(desk.prompts.messages[0]), msg::MessageKind::Error);
    EXPECT_EQ(main.folder(), c.from);
    EXPECT_EQ(desk.names(), before);
    EXPECT_EQ(desk.box_text(), shown(c.from));
    // The box keeps its places.
    EXPECT_GE(::SendMessageW(main.combo(), CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(L"Мой компьютер")), 0);
  }

  // Esc, or leaving the box, drops what was typed.
  desk.prompts.messages.clear();
  main.open_folder(desk.d);
  desk.enter_in_box("Фото", VK_ESCAPE);
  EXPECT_EQ(desk.box_text(), desk.d);
  desk.enter_in_box("Фото", 0);
  ::SetFocus(main.list());
  EXPECT_EQ(desk.box_text(), desk.d);
  EXPECT_EQ(main.folder(), desk.d);
  EXPECT_TRUE(desk.prompts.messages.empty());
}

std::string known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::string text;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path)) && path)
    text = platform::codepage::narrow(path);
  ::CoTaskMemFree(path);
  return text;
}

// "Рабочий стол" and "Документы" head the folder box, above My Computer; choosing one, or
// typing its caption, opens the user's folder, and the box then reads its caption.
TEST(MainWindow, DesktopAndDocumentsInTheFolderBox) {
  NEED_DISPLAY();
  struct Place {
    const KNOWNFOLDERID* id;
    const char* caption;
    std::string path;
  };
  Place places[] = {{&FOLDERID_Desktop, "Рабочий стол", ""}, {&FOLDERID_Documents, "Документы", ""}};
  for (Place& p : places) {
    p.path = known_folder(*p.id);
    ASSERT_FALSE(p.path.empty()) << p.caption;
    ::CreateDirectoryW(platform::codepage::widen(p.path).c_str(),
                       nullptr);  // a fresh profile may lack one
  }
  Desk desk;
  TMain& main = desk.main();
  const auto index_of = [&](const char* caption) {
    return ::SendMessageW(main.combo(), CB_FINDSTRINGEXACT, -1,
                          reinterpret_cast<LPARAM>(platform::codepage::widen(caption).c_str()));
  };
  EXPECT_EQ(index_of("Рабочий стол"), 0);
  EXPECT_EQ(index_of("Документы"), 1);
  EXPECT_EQ(index_of("Мой компьютер"), 2);
  for (const Place& p : places) {
    SCOPED_TRACE(p.caption);
    main.open_folder(desk.d);
    desk.choose_in_box(platform::codepage::widen(p.caption).c_str());
    EXPECT_EQ(main.folder(), p.path);
    EXPECT_EQ(desk.box_text(), p.caption);
    main.open_folder(desk.d);
    desk.enter_in_box(p.caption);
    EXPECT_EQ(main.folder(), p.path);
    // The places stay in the box wherever it is.
    EXPECT_EQ(index_of(p.caption), &p == places ? 0 : 1);
  }
  EXPECT_TRUE(desk.prompts.messages.empty());
}

// Files and folders dropped on the window: the list opens their folder with them selected
// (those of the first one's folder, when they come from several), the first proposes its
// name, and the list has the focus.
TEST(MainWindow, DroppedFilesOpenTheirFolder) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  EXPECT_TRUE(::GetWindowLongW(main.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  struct Case {
    std::vector<std::string> dropped;
    std::string from;
    std::string folder;
    std::vector<std::string> selected;  // in list order
    std::string proposed;
  };
  const std::string above(format::folder_part(desk.d));
  const Case cases[] = {
      {{desk.in_d("а.txt"), desk.in_d("Фото")}, "", desk.d, {"Фото", "а.txt"}, "а"},
      {{desk.in_d("Фото\\снимок.bin"), desk.in_d("отчёт.txt")}, desk.d, desk.in_d("Фото"), {"снимок.bin"}, "снимок"},
      {{desk.in_d("б.TXT")}, "", desk.d, {"Б.txt"}, "Б"},
      {{desk.d}, desk.in_d("Фото"), above, {"d"}, "d"},
      {{"C:\\"}, desk.d, "", {"C:\\"}, "arhiv"},  // a drive proposes no name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dropped.front());
    if (c.from.empty())
      main.open_my_computer();
    else
      main.open_folder(c.from);
    main.set_archive_name("arhiv");
    desk.drop(c.dropped);
    EXPECT_EQ(main.folder(), c.folder);
    EXPECT_EQ(main.selection().items, c.selected);
    EXPECT_EQ(window_text(main.edit1()), c.proposed);
    EXPECT_EQ(::GetFocus(), main.list());
  }
  EXPECT_TRUE(desk.prompts.messages.empty());
}

// The drives are asked through these: each question of a kind counted, every volume label
// held up until the test lets it go (a label read on the window's thread would hold the
// window up as long).
struct HeldDrives {
  static inline std::atomic<int> types{0};
  static inline HANDLE release = nullptr;
  static UINT type(const std::wstring& root) {
    ++types;
    return ::GetDriveTypeW(root.c_str());
  }
  static std::wstring label(const std::wstring& root) {
    ::WaitForSingleObject(release, 60000);
    return L"Метка " + root.substr(0, 1);
  }
  HeldDrives() {
    // Never closed: a label thread may still be about to wait on it.
    release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    forget();
  }
  // The window forgets what it asked, and the count starts again.
  static void forget() {
    types = 0;
    DriveQueries q = system_drive_queries();
    q.type = &type;
    q.label = &label;
    set_drive_queries(q);
  }
  ~HeldDrives() {
    ::SetEvent(release);
    set_drive_queries(system_drive_queries());
  }
};

// A folder change asks the drives nothing; My Computer and the rows of the dropped-down box
// ask each drive's kind once for the run; a volume label that does not come never holds up
// the window, which shows it when it comes, and at once the next time.
TEST(MainWindow, DrivesNeverHoldUpTheWindow) {
  NEED_DISPLAY();
  HeldDrives held;
  Desk desk;  // starts at My Computer
  TMain& main = desk.main();
  ASSERT_EQ(main.folder(), "");
  const auto c_row = [&]() -> std::string {
    for (const auto& e : main.entries())
      if (e.name == "C:\\") return platform::codepage::narrow(e.label);
    return "";
  };
  const int drives = static_cast<int>(main.entries().size());
  EXPECT_EQ(HeldDrives::types.load(), drives);
  EXPECT_EQ(c_row(), "Локальный диск (C:)");  // its label is still held up

  // Folder changes of every kind, with nothing known of the drives: none is asked.
  HeldDrives::forget();
  main.open_folder(desk.d);
  desk.click(IDC_MAIN_BITBTN2);
  desk.enter_in_box(desk.in_d("Фото"));
  desk.click(IDC_MAIN_BITBTN3);
  desk.drop({desk.in_d("а.txt")});
  desk.choose_in_box(L"C:\\");
  EXPECT_EQ(main.folder(), "C:\\");
  EXPECT_EQ(HeldDrives::types.load(), 0);
  // The box dropped down: the drive rows drawn are asked, each once.
  main.open_folder(desk.d);
  ::SendMessageW(main.combo(), CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(::GetComboBoxInfo(main.combo(), &info));
  ::RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ::RedrawWindow(info.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ::SendMessageW(main.combo(), CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_GT(HeldDrives::types.load(), 0);
  EXPECT_LE(HeldDrives::types.load(), drives);
  main.open_my_computer();
  EXPECT_EQ(HeldDrives::types.load(), drives);

  // The labels come: the list shows them.
  ::SetEvent(HeldDrives::release);
  test::serve_messages_until([&] { return c_row() == "Метка C (C:)"; });
  EXPECT_EQ(c_row(), "Метка C (C:)");
  // The next time at once, and no kind asked again.
  main.open_folder(desk.d);
  main.open_my_computer();
  EXPECT_EQ(c_row(), "Метка C (C:)");
  EXPECT_EQ(HeldDrives::types.load(), drives);
  EXPECT_TRUE(desk.prompts.messages.empty());
}

TEST(MainWindow, RenameInPlace) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  main.open_folder(desk.d);
  // What the list reports when an edit of the entry `name` ends with `typed` (null: cancelled).
  const auto edit = [&](const std::string& name, const wchar_t* typed) {
    const auto all = desk.names();
    const int index = static_cast<int>(std::find(all.begin(), all.end(), name) - all.begin());
    NMLVDISPINFOW info{};
    info.hdr = {main.list(), IDC_SHELLLISTVIEW1, static_cast<UINT>(LVN_ENDLABELEDITW)};
    info.item.iItem = index;
    info.item.pszText = const_cast<wchar_t*>(typed);
    return ::SendMessageW(main.hwnd(), WM_NOTIFY, IDC_SHELLLISTVIEW1, reinterpret_cast<LPARAM>(&info));
  };
  struct Case {
    const char* what;
    std::string name;
    const wchar_t* typed;
    bool renamed;
    std::string message;  // begins so; "" none
  };
  const Case cases[] = {
      {"new name", "отчёт.txt", L"итоги.txt", true, ""},
      {"cancelled", "а.txt", nullptr, false, ""},
      {"unchanged", "а.txt", L"а.txt", false, ""},
      {"taken", "а.txt", L"Б.txt", false, "Не удалось переименовать " + desk.in_d("а.txt") + " в Б.txt: "},
      {"bad character", "а.txt", L"а?.txt", false, "Не удалось переименовать " + desk.in_d("а.txt") + " в а?.txt: имя не может"},
      {"ends in a dot", "Фото", L"Фото.", false, "Не удалось переименовать"},
  };
  HWND list = main.list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desk.prompts.messages.clear();
    const auto before = snapshot(desk.dir.native() / "d");
    EXPECT_EQ(edit(c.name, c.typed) != 0, c.renamed);
    if (c.message.empty()) {
      EXPECT_TRUE(desk.prompts.messages.empty());
    } else {
      ASSERT_EQ(desk.prompts.messages.size(), 1u);
      EXPECT_TRUE(desk.prompts.messages[0].starts_with(c.message)) << desk.prompts.messages[0];
      // The box opens again with the name refused, to be mended; Esc leaves it.
      ASSERT_TRUE(test::serve_messages_until([&] { return ListView_GetEditControl(list) != nullptr; }));
      EXPECT_EQ(platform::codepage::widen(window_text(ListView_GetEditControl(list))), c.typed);
      ListView_CancelEditLabel(list);
    }
    if (!c.renamed) {
      EXPECT_EQ(snapshot(desk.dir.native() / "d"), before);
    }
  }

  // The box opens by F2 or a second, slow click on a row a click chose: a row the program
  // selected, or a first click, renames nothing (the list asks when its click timer fires,
  // as ListView_EditLabel does here). The name is selected without its extension.
  const auto row_of = [&](const std::string& name) {
    const auto all = desk.names();
    return static_cast<int>(std::find(all.begin(), all.end(), name) - all.begin());
  };
  const auto click_row = [&](int row) {
    desk.select({desk.names()[static_cast<std::size_t>(row)]});
    desk.click_list();
  };
  const auto selection_in_box = [&] {
    DWORD from = 0, to = 0;
    ::SendMessageW(ListView_GetEditControl(list), EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                   reinterpret_cast<LPARAM>(&to));
    return std::pair<DWORD, DWORD>{from, to};
  };
  const int file = row_of("итоги.txt"), folder = row_of("Фото");
  main.refresh();
  desk.select({"итоги.txt"});
  EXPECT_EQ(ListView_EditLabel(list, file), nullptr) << "selected by the program";
  click_row(file);
  EXPECT_EQ(ListView_EditLabel(list, file), nullptr) << "the first click";
  click_row(file);
  ASSERT_NE(ListView_EditLabel(list, file), nullptr) << "a second click on it";
  ASSERT_TRUE(test::serve_messages_until([&] { return selection_in_box() == std::pair<DWORD, DWORD>{0, 5}; }))
      << selection_in_box().first << ".." << selection_in_box().second;
  ListView_CancelEditLabel(list);
  ListView_SetItemState(list, folder, LVIS_FOCUSED, LVIS_FOCUSED);
  ::SetFocus(list);
  ::SendMessageW(list, WM_KEYDOWN, VK_F2, 0);
  ASSERT_NE(ListView_GetEditControl(list), nullptr) << "F2";
  ASSERT_TRUE(test::serve_messages_until([&] { return selection_in_box() == std::pair<DWORD, DWORD>{0, 4}; }))
      << "a folder's name whole";
  ListView_CancelEditLabel(list);
  EXPECT_TRUE(platform::fs::is_file(desk.in_d("итоги.txt")));
  EXPECT_FALSE(platform::fs::exists(desk.in_d("отчёт.txt")));
  const auto names = desk.names();
  EXPECT_NE(std::find(names.begin(), names.end(), "итоги.txt"), names.end());
  // Drives keep their names.
  main.open_my_computer();
  NMLVDISPINFOW begin{};
  begin.hdr = {main.list(), IDC_SHELLLISTVIEW1, static_cast<UINT>(LVN_BEGINLABELEDITW)};
  begin.item.iItem = 0;
  EXPECT_TRUE(::SendMessageW(main.hwnd(), WM_NOTIFY, IDC_SHELLLISTVIEW1, reinterpret_cast<LPARAM>(&begin)));
}

namespace {

// Sets the modified time of a file or folder to `day` days after 1 January 2020.
void set_modified(const std::string& path, int day) {
  HANDLE h = ::CreateFileW(platform::codepage::widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  SYSTEMTIME t{2020, 1, 0, 1, 12, 0, 0, 0};
  FILETIME time;
  ::SystemTimeToFileTime(&t, &time);
  ULARGE_INTEGER v{{time.dwLowDateTime, time.dwHighDateTime}};
  v.QuadPart += static_cast<ULONGLONG>(day) * 24 * 3600 * 10000000ull;
  time = {v.LowPart, v.HighPart};
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &time));
  ::CloseHandle(h);
}

}  // namespace

// A click on a column's header, as the header control takes it, sorts the file list by that
// column with the folders first; a second click reverses; the header shows the arrow on that
// column alone; the selection stays with its entries, the order with a refresh; the archive
// name is not touched.
TEST(MainWindow, HeaderClickSorts) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  // а.txt 12 bytes, отчёт.txt 30, Б.txt 40000; modified in the order а.txt, отчёт.txt, Б.txt,
  // and the folder Фото before "sub dir".
  set_modified(desk.in_d("а.txt"), 1);
  set_modified(desk.in_d("отчёт.txt"), 2);
  set_modified(desk.in_d("Б.txt"), 3);
  set_modified(desk.in_d("Фото"), 1);
  set_modified(desk.in_d("sub dir"), 2);
  main.open_folder(desk.d);
  ASSERT_EQ(desk.names(), (std::vector<std::string>{"sub dir", "Фото", "а.txt", "Б.txt", "отчёт.txt"}));
  desk.select({"Б.txt"});
  main.set_archive_name("свой");
  HWND header = ListView_GetHeader(main.list());
  const auto click_header = [&](int column) {
    RECT r{};
    Header_GetItemRect(header, column, &r);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(header, WM_LBUTTONUP, 0, at);
  };
  struct Case {
    const char* what;
    int column;
    bool ascending;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"name, down", 0, false, {"Фото", "sub dir", "отчёт.txt", "Б.txt", "а.txt"}},
      {"size, up", 1, true, {"sub dir", "Фото", "а.txt", "отчёт.txt", "Б.txt"}},
      {"size, down", 1, false, {"Фото", "sub dir", "Б.txt", "отчёт.txt", "а.txt"}},
      {"type, up", 2, true, {"sub dir", "Фото", "а.txt", "Б.txt", "отчёт.txt"}},
      {"modified, up", 3, true, {"Фото", "sub dir", "а.txt", "отчёт.txt", "Б.txt"}},
      {"modified, down", 3, false, {"sub dir", "Фото", "Б.txt", "отчёт.txt", "а.txt"}},
      {"name, up", 0, true, {"sub dir", "Фото", "а.txt", "Б.txt", "отчёт.txt"}},
      {"modified, up again", 3, true, {"Фото", "sub dir", "а.txt", "отчёт.txt", "Б.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    click_header(c.column);
    EXPECT_EQ(desk.names(), c.order);
    for (int i = 0; i < 4; ++i) {
      HDITEMW item{};
      item.mask = HDI_FORMAT;
      Header_GetItem(header, i, &item);
      const int arrow = item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
      EXPECT_EQ(arrow, i != c.column ? 0 : c.ascending ? HDF_SORTUP : HDF_SORTDOWN) << "column " << i;
    }
    EXPECT_EQ(main.selection().items, std::vector<std::string>{"Б.txt"});
    EXPECT_EQ(window_text(main.edit1()), "свой");
  }
  main.refresh();
  EXPECT_EQ(desk.names(), cases[std::size(cases) - 1].order);
  EXPECT_EQ(main.selection().items, std::vector<std::string>{"Б.txt"});
}

// The arrow keys (and Home, End) move the selection in the file list, and the row they reach
// proposes its name as a click does; Ctrl+A proposes nothing.
TEST(MainWindow, ArrowKeysProposeAName) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  HWND list = main.list();
  main.open_folder(desk.d);
  ASSERT_EQ(desk.names(), (std::vector<std::string>{"sub dir", "Фото", "а.txt", "Б.txt", "отчёт.txt"}));
  desk.select({"sub dir"});
  ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
  ::SetFocus(list);
  main.set_archive_name("свой");
  struct Case {
    const char* what;
    WPARAM key;
    const char* proposed;
  };
  const Case cases[] = {{"Down", VK_DOWN, "Фото"}, {"Down", VK_DOWN, "а"}, {"End", VK_END, "отчёт"},
                        {"Up", VK_UP, "Б"},        {"Home", VK_HOME, "sub dir"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::SendMessageW(list, WM_KEYDOWN, c.key, 1);
    ::SendMessageW(list, WM_KEYUP, c.key, 1);
    EXPECT_EQ(window_text(main.edit1()), c.proposed);
    EXPECT_EQ(main.selection().items.size(), 1u);
  }
  // Ctrl+A names the archive after the folder of the rows, not after the focused one.
  main.set_archive_name("свой");
  test::press_with_ctrl(list, 'A');
  EXPECT_EQ(ListView_GetSelectedCount(list), 5u);
  EXPECT_EQ(window_text(main.edit1()), "d");
}
