// The main window TMain in-process under a (virtual) display: its layout and captions at the
// dots of its monitor, the menu over an in-memory registry, About and Help.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <cwchar>
#include <functional>
#include <map>
#include <string>

#include "app/application.h"
#include "app/resource.h"
#include "format/messages.h"
#include "platform/codepage.h"
#include "main_desk.h"
#include "test_support.h"
#include "window_test_support.h"

using namespace tarvik;
using namespace tarvik::app;
using tarvik::test::Ticker;
using tarvik::test::control_places;
using tarvik::test::dpi_of;
using tarvik::test::font_height;
using tarvik::test::inside;
using tarvik::test::rect_in;
using tarvik::test::shown;
using Desk = tarvik::test::MainDesk;

namespace {

// The accelerator letter of a caption, lower case ("" when it has none).
std::wstring accelerator(const std::string& caption) {
  const std::wstring wide = platform::codepage::widen(caption);
  const auto at = wide.find(L'&');
  if (at == std::wstring::npos || at + 1 >= wide.size()) return L"";
  std::wstring letter = wide.substr(at + 1, 1);
  ::CharLowerBuffW(letter.data(), 1);
  return letter;
}

std::string menu_text(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return platform::codepage::narrow(text);
}

}  // namespace

TEST(MainWindow, LayoutAndCaptions) {
  NEED_DISPLAY();
  Desk desk;
  HWND main = desk.main().hwnd();
  EXPECT_EQ(window_text(main), "Архиватор Tarvik");
  // Fixed single border, system menu and minimise box, no maximise box; 807 x 504 of client
  // area; centred on the screen.
  const LONG style = ::GetWindowLongW(main, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  const int dpi = dpi_of(main);
  RECT client;
  ::GetClientRect(main, &client);
  EXPECT_EQ(client.right, ::MulDiv(807, dpi, 96));
  EXPECT_EQ(client.bottom, ::MulDiv(504, dpi, 96));
  RECT frame;
  ::GetWindowRect(main, &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  struct Control {
    int id;
    const char* text;
    bool framed;  // inside "Опции упаковки"
  };
  const Control controls[] = {
      {IDC_MAIN_BITBTN2, "Назад", false},
      {IDC_MAIN_BITBTN5, "Упаковать", false},
      {IDC_MAIN_BITBTN1, "Распаковать", false},
      {IDC_MAIN_BITBTN4, "Обзор архива", false},
      {IDC_MAIN_BITBTN3, "Обновить", false},
      {IDC_MAIN_BITBTN6, "Выход", false},
      {IDC_GROUPBOX1, "Опции упаковки", false},
      {IDC_EDIT1_GROUP, "Имя нового архива .kzv", true},
      {IDC_EDIT1, "arhiv", true},
      {IDC_CHECKBOX1, "Самораскрывающийся", true},
      {IDC_MASKEDIT1_GROUP, "Пароль (до 12 символов)", true},
      {IDC_MASKEDIT1, "", true},
      {IDC_MAIN_ENCRYPT, "Шифровать данные (AES-256)", true},
      {IDC_MAIN_ENCRYPT_NAMES, "Шифровать также имена файлов", true},
      {IDC_MAIN_PASSWORD_REPEAT_LABEL, "Повтор:", true},
      {IDC_MAIN_PASSWORD_REPEAT, "", true},
      {IDC_CHECKBOX2_GROUP, "Многотомный", true},
      {IDC_CHECKBOX2, "да", true},
      {IDC_MAIN_LABEL2, "Размер (килобайты)", true},
      {IDC_MASKEDIT2, "", true},
      {IDC_MAIN_FORMAT_GROUP, "Формат", true},
      {IDC_MAIN_FORMAT, "KZV", true},
      {IDC_MAIN_LEVEL_GROUP, "Сжатие", true},
      {IDC_MAIN_LEVEL, "обычное", true},
      {IDC_MAIN_RECOVERY_GROUP, "Данные для восстановления", true},
      {IDC_MAIN_RECOVERY, "нет", true},
      // Not a packing option: below the frame, the bottom of its box level with the buttons'.
      {IDC_MAIN_REPLACE_GROUP, "Замена файлов", false},
      {IDC_MAIN_REPLACE, "спрашивать", false},
  };
  const RECT options = rect_in(main, desk.main().control(IDC_GROUPBOX1));
  // Every button and check box carries an Alt accelerator, each letter its own.
  std::map<std::wstring, int> accelerators;
  for (int id : {IDC_MAIN_BITBTN2, IDC_MAIN_BITBTN5, IDC_MAIN_BITBTN1, IDC_MAIN_BITBTN4, IDC_MAIN_BITBTN3,
                 IDC_MAIN_BITBTN6, IDC_CHECKBOX1, IDC_CHECKBOX2, IDC_MAIN_ENCRYPT, IDC_MAIN_ENCRYPT_NAMES,
                 IDC_MAIN_REPLACE_GROUP, IDC_MAIN_FORMAT_GROUP}) {
    const std::wstring letter = accelerator(window_text(desk.main().control(id)));
    EXPECT_FALSE(letter.empty()) << window_text(desk.main().control(id));
    EXPECT_EQ(++accelerators[letter], 1) << window_text(desk.main().control(id));
  }
  for (const Control& c : controls) {
    SCOPED_TRACE(c.text);
    HWND control = desk.main().control(c.id);
    ASSERT_TRUE(control);
    EXPECT_EQ(shown(window_text(control)), c.text);
    EXPECT_TRUE(::IsWindowVisible(control));
    const RECT r = rect_in(main, control);
    EXPECT_TRUE(inside(r, client));
    EXPECT_EQ(inside(r, options), c.framed || c.id == IDC_GROUPBOX1);
    // No caption is cut: its text fits the control, with room for the box of a check box.
    HDC dc = ::GetDC(control);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring text = platform::codepage::widen(c.text);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    const bool check_box = c.id == IDC_CHECKBOX1 || c.id == IDC_CHECKBOX2 || c.id == IDC_MAIN_ENCRYPT ||
                           c.id == IDC_MAIN_ENCRYPT_NAMES;
    // The two encryption boxes take two lines each.
    const int lines = c.id == IDC_MAIN_ENCRYPT_NAMES || c.id == IDC_MAIN_ENCRYPT ? 2 : 1;
    EXPECT_LE(extent.cx + ::MulDiv(check_box ? 22 : 12, dpi, 96), lines * (r.right - r.left));
  }
  // The five command buttons: one row, one size.
  const RECT pack = rect_in(main, desk.main().control(IDC_MAIN_BITBTN5));
  for (int id : {IDC_MAIN_BITBTN1, IDC_MAIN_BITBTN4, IDC_MAIN_BITBTN3, IDC_MAIN_BITBTN6}) {
    const RECT r = rect_in(main, desk.main().control(id));
    EXPECT_EQ(r.top, pack.top);
    EXPECT_EQ(r.bottom - r.top, pack.bottom - pack.top);
    EXPECT_EQ(r.right - r.left, pack.right - pack.left);
  }
  EXPECT_EQ(rect_in(main, desk.main().control(IDC_MAIN_REPLACE_GROUP)).bottom, pack.bottom);
  // Controls that are not frames never overlap.
  std::vector<std::pair<int, RECT>> solid;
  for (int id : {IDC_MAIN_BITBTN2, IDC_SHELLCOMBOBOX1, IDC_SHELLLISTVIEW1, IDC_MAIN_BITBTN5, IDC_MAIN_BITBTN1,
                 IDC_MAIN_BITBTN4, IDC_MAIN_BITBTN3, IDC_MAIN_BITBTN6, IDC_EDIT1, IDC_CHECKBOX1, IDC_MASKEDIT1,
                 IDC_MAIN_ENCRYPT, IDC_MAIN_ENCRYPT_NAMES, IDC_MAIN_PASSWORD_REPEAT_LABEL, IDC_MAIN_PASSWORD_REPEAT,
                 IDC_CHECKBOX2, IDC_MAIN_LABEL2, IDC_MASKEDIT2, IDC_MAIN_FORMAT, IDC_MAIN_LEVEL, IDC_MAIN_RECOVERY, IDC_MAIN_REPLACE,
                 IDC_STATUSBAR1})
    solid.emplace_back(id, rect_in(main, desk.main().control(id)));
  for (std::size_t i = 0; i < solid.size(); ++i)
    for (std::size_t j = i + 1; j < solid.size(); ++j) {
      RECT both;
      EXPECT_FALSE(::IntersectRect(&both, &solid[i].second, &solid[j].second))
          << solid[i].first << " and " << solid[j].first;
    }

  // The boxes and fields of the password group line up with its field, inside its frame.
  const RECT password_group = rect_in(main, desk.main().control(IDC_MASKEDIT1_GROUP));
  const RECT password_field = rect_in(main, desk.main().control(IDC_MASKEDIT1));
  for (int id : {IDC_MAIN_ENCRYPT, IDC_MAIN_ENCRYPT_NAMES, IDC_MAIN_PASSWORD_REPEAT_LABEL}) {
    const RECT r = rect_in(main, desk.main().control(id));
    EXPECT_EQ(r.left, password_field.left) << id;
    EXPECT_GE(password_group.right - r.right, ::MulDiv(4, dpi, 96)) << id;
  }

  // The fields: at most 20, 128 and 7 characters typed (a plain password over 12 is refused
  // when packing, never cut); the password masked; the size field
  // digits only and disabled until "да" is ticked; encryption and the repeated password
  // disabled until a password is typed; nothing ticked.
  EXPECT_EQ(::SendMessageW(desk.main().edit1(), EM_GETLIMITTEXT, 0, 0), 20);
  EXPECT_EQ(::SendMessageW(desk.main().control(IDC_MASKEDIT1), EM_GETLIMITTEXT, 0, 0), 128);
  EXPECT_EQ(::SendMessageW(desk.main().control(IDC_MASKEDIT2), EM_GETLIMITTEXT, 0, 0), 7);
  for (int id : {IDC_MASKEDIT1, IDC_MAIN_PASSWORD_REPEAT})
    EXPECT_TRUE(::GetWindowLongW(desk.main().control(id), GWL_STYLE) & ES_PASSWORD);
  for (int id : {IDC_MAIN_ENCRYPT, IDC_MAIN_ENCRYPT_NAMES, IDC_MAIN_PASSWORD_REPEAT_LABEL, IDC_MAIN_PASSWORD_REPEAT})
    EXPECT_FALSE(::IsWindowEnabled(desk.main().control(id)));
  EXPECT_TRUE(::GetWindowLongW(desk.main().control(IDC_MASKEDIT2), GWL_STYLE) & ES_NUMBER);
  EXPECT_FALSE(::IsWindowEnabled(desk.main().control(IDC_MASKEDIT2)));
  for (int id : {IDC_CHECKBOX1, IDC_CHECKBOX2, IDC_MAIN_ENCRYPT, IDC_MAIN_ENCRYPT_NAMES})
    EXPECT_EQ(::SendMessageW(desk.main().control(id), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // "Сжатие": a list of three lines, "обычное" chosen (the default level).
  HWND level = desk.main().control(IDC_MAIN_LEVEL);
  ASSERT_EQ(::SendMessageW(level, CB_GETCOUNT, 0, 0), 3);
  const char* level_lines[] = {"быстрое", "обычное", "максимальное"};
  for (int i = 0; i < 3; ++i) {
    wchar_t line[64] = {};
    ::SendMessageW(level, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(platform::codepage::narrow(line), level_lines[i]);
  }
  EXPECT_EQ(desk.main().pack_options().level, pack::kDefaultLevel);
  // "Формат": KZV chosen, then ZIP.
  HWND format_box = desk.main().control(IDC_MAIN_FORMAT);
  ASSERT_EQ(::SendMessageW(format_box, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(::SendMessageW(format_box, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(desk.main().pack_options().format, pack::ArchiveFormat::Kzv);
  // Every line of the narrow choices fits their closed box beside its arrow.
  for (HWND box : {level, format_box}) {
    const RECT r = rect_in(main, box);
    HDC dc = ::GetDC(box);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(box, WM_GETFONT, 0, 0)));
    for (LRESULT i = 0; i < ::SendMessageW(box, CB_GETCOUNT, 0, 0); ++i) {
      wchar_t line[64] = {};
      ::SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(line));
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, line, static_cast<int>(std::wcslen(line)), &extent);
      EXPECT_LE(extent.cx + ::GetSystemMetrics(SM_CXVSCROLL) + ::MulDiv(8, dpi, 96), r.right - r.left)
          << platform::codepage::narrow(line);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(box, dc);
  }

  // The file list: report view, several entries selectable, whole rows, the selection kept
  // without focus, names editable, the system's icons; name, size, type, modified.
  HWND list = desk.main().list();
  const LONG list_style = ::GetWindowLongW(list, GWL_STYLE);
  EXPECT_EQ(list_style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_FALSE(list_style & LVS_SINGLESEL);
  EXPECT_TRUE(list_style & LVS_SHOWSELALWAYS);
  EXPECT_TRUE(list_style & LVS_EDITLABELS);
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(list) & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(ListView_GetImageList(list, LVSIL_SMALL));
  std::vector<std::string> titles;
  for (int i = 0; i < 4; ++i) {
    wchar_t title[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = 64;
    ASSERT_TRUE(ListView_GetColumn(list, i, &column));
    titles.push_back(platform::codepage::narrow(title));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Имя", "Размер", "Тип", "Изменён"}));

  // The status bar: three panels of 300, 200 and 200 pixels.
  int edges[4] = {};
  ASSERT_EQ(::SendMessageW(desk.main().control(IDC_STATUSBAR1), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 3);
  EXPECT_EQ(edges[0], ::MulDiv(300, dpi, 96));
  EXPECT_EQ(edges[1], ::MulDiv(500, dpi, 96));

  // The menu. Every entry carries an Alt accelerator: the bar's letters differ from each other
  // and from those of the buttons and check boxes above; the submenu's from each other.
  HMENU menu = ::GetMenu(main);
  ASSERT_TRUE(menu);
  HMENU archive = ::GetSubMenu(menu, 0);
  HMENU settings = ::GetSubMenu(menu, 1);
  struct Entry {
    HMENU menu;
    UINT position;
    const char* text;
  };
  const Entry entries[] = {
      {menu, 0, "Архив"},
      {menu, 1, "Настройки"},
      {menu, 2, "Помощь"},
      {menu, 3, "О программе"},
      {menu, 4, "Выход"},
      {archive, 0, "Проверить архив"},
      {archive, 1, "Распаковать в…"},
      {settings, 0, "Установка меню проводника"},
      {settings, 1, "Очистка меню проводника "},
      {settings, 2, "Очистка регистрации"},
  };
  ASSERT_EQ(::GetMenuItemCount(menu), 5);
  ASSERT_EQ(::GetMenuItemCount(archive), 2);
  ASSERT_EQ(::GetMenuItemCount(settings), 3);
  std::map<HMENU, std::map<std::wstring, int>> submenu_accelerators;
  for (const Entry& e : entries) {
    const std::string caption = menu_text(e.menu, e.position);
    SCOPED_TRACE(caption);
    EXPECT_EQ(shown(caption), e.text);
    const std::wstring letter = accelerator(caption);
    EXPECT_FALSE(letter.empty());
    EXPECT_EQ(++(e.menu == menu ? accelerators : submenu_accelerators[e.menu])[letter], 1);
  }
}

// Moved to a monitor of half as many dots again (WM_DPICHANGED), the window is laid out at them,
// but never larger than the work area: at fewer dots where they would not fit; every control
// keeps its place in the layout, with a font of the same scale. Back at the first dots, all is
// as it was.
TEST(MainWindow, FollowsTheDotsOfItsMonitorWithinTheWorkArea) {
  NEED_DISPLAY();
  Desk desk;
  HWND main = desk.main().hwnd();
  const int dpi = dpi_of(main);
  const std::map<int, RECT> before = control_places(main);
  const LONG font_before = font_height(desk.main().edit1());
  // The compression choice opens with its three rows whole, at any dots.
  const auto open_list_holds_its_rows = [&] {
    HWND level = desk.main().control(IDC_MAIN_LEVEL);
    RECT open{};
    ::SendMessageW(level, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&open));
    return open.bottom - open.top >= 3 * ::SendMessageW(level, CB_GETITEMHEIGHT, 0, 0);
  };
  EXPECT_TRUE(open_list_holds_its_rows());
  const auto change_dots = [&](int to) {
    RECT suggested;
    ::GetWindowRect(main, &suggested);
    ::SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
  };
  change_dots(dpi * 3 / 2);
  RECT client;
  ::GetClientRect(main, &client);
  EXPECT_TRUE(test::fits_work_area(main));
  EXPECT_GT(client.right, ::MulDiv(807, dpi, 96));
  EXPECT_LE(client.right, ::MulDiv(807, dpi * 3 / 2, 96));
  // One scale for width, height, every control and the font.
  const double scale = client.right / (807.0 * dpi / 96);
  EXPECT_NEAR(client.bottom, 504.0 * dpi / 96 * scale, 2);
  EXPECT_NEAR(font_height(desk.main().edit1()), font_before * scale, 1.5);
  for (const auto& [id, r] : control_places(main)) {
    SCOPED_TRACE(id);
    if (id == IDC_STATUSBAR1 || !before.count(id)) continue;  // the status bar sizes itself
    const RECT& was = before.at(id);
    EXPECT_NEAR(r.left, was.left * scale, 2);
    if (id != IDC_SHELLCOMBOBOX1) {  // centred below
      EXPECT_NEAR(r.top, was.top * scale, 2);
    }
    EXPECT_NEAR(r.right - r.left, (was.right - was.left) * scale, 3);
  }
  // The folder box's rows are fitted to the new font (its text whole), the box centred on
  // "Назад" whatever its height.
  const auto folder_box_fits = [&] {
    HWND box = desk.main().combo();
    const RECT b = rect_in(main, box), back = rect_in(main, desk.main().control(IDC_MAIN_BITBTN2));
    EXPECT_NEAR(b.top + b.bottom, back.top + back.bottom, 2);
    for (WPARAM part : {WPARAM{0}, static_cast<WPARAM>(-1)})  // the rows and the field
      EXPECT_GE(::SendMessageW(box, CB_GETITEMHEIGHT, part, 0), font_height(box));
  };
  folder_box_fits();
  int edges[3] = {};
  ::SendMessageW(desk.main().control(IDC_STATUSBAR1), SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges));
  EXPECT_NEAR(edges[0], 300.0 * dpi / 96 * scale, 1);
  EXPECT_TRUE(open_list_holds_its_rows());

  change_dots(dpi);
  folder_box_fits();
  ::GetClientRect(main, &client);
  EXPECT_EQ(client.right, ::MulDiv(807, dpi, 96));
  EXPECT_EQ(client.bottom, ::MulDiv(504, dpi, 96));
  EXPECT_EQ(font_height(desk.main().edit1()), font_before);
  EXPECT_TRUE(open_list_holds_its_rows());
  for (const auto& [id, r] : control_places(main)) {
    SCOPED_TRACE(id);
    if (id == IDC_STATUSBAR1 || !before.count(id)) continue;
    const RECT& was = before.at(id);
    EXPECT_NEAR(r.left, was.left, 1);
    EXPECT_NEAR(r.top, was.top, 1);
    EXPECT_NEAR(r.right, was.right, 2);
    EXPECT_NEAR(r.bottom, was.bottom, 2);
  }
}

TEST(MainWindow, MenuAboutAndHelp) {
  NEED_DISPLAY();
  Desk desk;
  // The registry commands, over the registry the program was given.
  using platform::registry::Root;
  const std::string handler = "*\\shellex\\ContextMenuHandlers\\Tarvik";
  desk.menu(IDM_N5);
  EXPECT_TRUE(desk.registry.exists(Root::ClassesRoot, handler));
  desk.menu(IDM_N6);
  EXPECT_FALSE(desk.registry.exists(Root::ClassesRoot, handler));
  desk.registry.open(Root::ClassesRoot, ".kzv", platform::registry::Open::Create)
      ->write("", "Tarvik");
  desk.menu(IDM_N8);
  EXPECT_FALSE(desk.registry.exists(Root::ClassesRoot, ".kzv"));
  EXPECT_EQ(desk.prompts.messages,
            (std::vector<std::string>{std::string(msg::kExplorerMenuInstalled), std::string(msg::kExplorerMenuCleared),
                                      std::string(msg::kRegistrationRemoved)}));

  // About and Help: shown modally over the main window, which takes no input meanwhile;
  // "Закрыть" closes them.
  struct Case {
    int command;
    Dialog* dialog;
    const char* caption;
  };
  const Case cases[] = {{IDM_N1, &desk.app->about(), "О программе"}, {IDM_N7, &desk.app->help(), "Помощь"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    bool shown = false, main_disabled = false;
    Ticker user(20, [&] {
      if (!::IsWindowVisible(c.dialog->hwnd())) return false;
      shown = true;
      main_disabled = !::IsWindowEnabled(desk.main().hwnd());
      EXPECT_EQ(window_text(c.dialog->hwnd()), c.caption);
      EXPECT_EQ(window_text(c.dialog->item(IDOK)), "Закрыть");
      ::SendMessageW(c.dialog->item(IDOK), BM_CLICK, 0, 0);
      return true;
    });
    desk.menu(c.command);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(main_disabled);
    EXPECT_FALSE(::IsWindowVisible(c.dialog->hwnd()));
    EXPECT_TRUE(::IsWindowEnabled(desk.main().hwnd()));
  }
  // About: the name in bold, the version, the site opened with the shell's "open" verb.
  TAbout& about = desk.app->about();
  EXPECT_EQ(window_text(about.item(IDC_ABOUT_NAME)), "Tarvik");
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(about.item(IDC_ABOUT_NAME), WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_GE(font.lfWeight, FW_BOLD);
  EXPECT_EQ(window_text(about.item(IDC_ABOUT_VERSION)), "Версия 1.02");
  EXPECT_EQ(window_text(about.item(IDC_ABOUT_SITE)), "Сайт программы:");
  EXPECT_EQ(window_text(about.item(IDC_LABEL7)), about.site_address());
  std::vector<std::string> opened;
  about.set_opener([&](const std::string& address) { opened.push_back(address); });
  ::SendMessageW(about.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_LABEL7, STN_CLICKED), reinterpret_cast<LPARAM>(about.item(IDC_LABEL7)));
  EXPECT_EQ(opened, std::vector<std::string>{about.site_address()});

  // Help: the group, the read-only text, and what the text must tell.
  TFmHelp& help = desk.app->help();
  EXPECT_EQ(window_text(help.item(IDC_HELP_GROUP)), "Краткое описание");
  HWND text = help.item(IDC_HELP_TEXT);
  EXPECT_TRUE(::GetWindowLongW(text, GWL_STYLE) & ES_READONLY);
  EXPECT_TRUE(::GetWindowLongW(text, GWL_STYLE) & WS_VSCROLL);
  const std::string shown = window_text(text);
  for (const char* must : {"Tarvik, версия 1.02", ".kzv", "имя.001.kzv", "имя.001.exe", "до 12 символов",
                           "Пароль без шифрования не защищает данные", "Шифровать данные (AES-256)",
                           "Создать KZV архив", "Распаковать в текущую папку",
                           "Распаковать в папку: <Имя папки>", "Установка меню проводника",
                           "Очистка меню проводника ", "Очистка регистрации", "Самораскрывающийся",
                           "Многотомный", "памяти", "других форматов", "удвоенный размер"})
    EXPECT_NE(shown.find(must), std::string::npos) << must;
}

// A failed check of the user's own Unpack shows its message, and the window stays as it was:
// the folder, the selection, the options; nothing written, no journal left.
// Alt and a letter of the menu, as the program's loop takes the keys: an entry of the bar runs
// its command, "Настройки" opens and a letter of its submenu runs that entry's; the letters are
// Cyrillic and typed in lower case.
TEST(MainWindow, MenuAccelerators) {
  NEED_DISPLAY();
  Desk desk;
  TMain& main = desk.main();
  HWND window = main.hwnd();
  // WM_SYSCHAR of Alt and `letter` to the control with the focus, through the program's loop.
  const auto alt = [&](wchar_t letter) {
    ::SetFocus(main.list());
    MSG m{::GetFocus(), WM_SYSCHAR, letter, 1 | (1 << 29), 0, {}};
    if (!desk.app->take_key(m)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  };
  // Serves the window thread's messages until `done` (a guard of two minutes).
  const auto serve_until = [](const std::function<bool()>& done) {
    return test::serve_messages_until(done, 120000);
  };
  // The shown popup menu of this thread, if any.
  const auto popup = [] {
    HWND found = ::FindWindowW(L"#32768", nullptr);
    return found && ::IsWindowVisible(found) ? found : nullptr;
  };

  // The dialogs of the bar, each closed by "Закрыть" once it shows.
  struct Shown {
    const char* what;
    wchar_t letter;
    Dialog* dialog;
  };
  const Shown dialogs[] = {{"Alt+Г: О программе", L'г', &desk.app->about()},
                           {"Alt+П: Помощь", L'п', &desk.app->help()}};
  for (const Shown& c : dialogs) {
    SCOPED_TRACE(c.what);
    bool shown = false;
    Ticker user(20, [&] {
      if (!::IsWindowVisible(c.dialog->hwnd())) return false;
      shown = true;
      ::SendMessageW(c.dialog->item(IDOK), BM_CLICK, 0, 0);
      return true;
    });
    alt(c.letter);
    EXPECT_TRUE(serve_until([&] { return user.done(); }));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(::IsWindowVisible(c.dialog->hwnd()));
  }

  // "Настройки" and a letter of its submenu, typed once the submenu shows.
  using platform::registry::Root;
  const std::string handler = "*\\shellex\\ContextMenuHandlers\\Tarvik";
  struct Setting {
    const char* what;
    wchar_t letter;
    std::string_view said;
  };
  const Setting settings[] = {
      {"Alt+Т, У: Установка меню проводника", L'у', msg::kExplorerMenuInstalled},
      {"Alt+Т, М: Очистка меню проводника", L'м', msg::kExplorerMenuCleared},
      {"Alt+Т, Р: Очистка регистрации", L'р', msg::kRegistrationRemoved},
  };
  for (const Setting& c : settings) {
    SCOPED_TRACE(c.what);
    desk.prompts.messages.clear();
    bool typed = false;
    Ticker user(20, [&] {
      HWND open = popup();
      if (!open) return false;
      ::PostMessageW(open, WM_CHAR, c.letter, 1);
      typed = true;
      return true;
    });
    alt(L'т');
    EXPECT_TRUE(serve_until([&] { return !desk.prompts.messages.empty(); }));
    EXPECT_TRUE(typed);
    EXPECT_EQ(desk.prompts.messages, std::vector<std::string>{std::string(c.said)});
    EXPECT_FALSE(popup());
    if (c.letter != L'р') {
      EXPECT_EQ(desk.registry.exists(Root::ClassesRoot, handler), c.letter == L'у');
    }
  }

  // "Выход": the main window closes.
  alt(L'х');
  EXPECT_TRUE(serve_until([&] { return !::IsWindow(window); }));
}
