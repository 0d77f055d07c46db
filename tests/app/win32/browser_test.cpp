// The archive browser TViewArhiv in-process, created by the application as at start, under a
// (virtual) display: driven with window messages (double-clicks on the list, clicks on its
// buttons, the title bar's close), read back through the controls (the virtual list's texts
// and images, the edits), message boxes and the password box scripted through the Ui seam.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>

#include "../unpack/archive_fixture.h"
#include "app/application.h"
#include "app/resource.h"
#include "format/messages.h"
#include "format/names.h"
#include "pack/packer.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "requests/operations.h"
#include "app_desk.h"
#include "test_support.h"
#include "window_test_support.h"

using namespace tarvik;
using namespace tarvik::app;
using namespace tarvik::test;

namespace {

using Names = std::vector<std::string>;
using Tree = test::Tree;

// A folder "arch" where the archives lie (and chosen entries are extracted to), the program
// folder, and the application with its five windows.
struct Viewer : AppDesk {
  std::string arch = dir.win("arch");

  Viewer() {
    platform::fs::create_directory(arch);
    open();
  }
  std::vector<std::string> write(const std::string& name, const FixtureArchive& a) {
    return write_archive(arch, name, a);
  }
  Tree tree() const { return snapshot(dir.native() / "arch"); }
  TViewArhiv& view() { return app->view(); }
  HWND list() { return view().list(); }
  std::string text(int id) { return window_text(view().item(id)); }
  bool main_alive() { return app->main().hwnd() && ::IsWindow(app->main().hwnd()); }

  // The list as the user sees it: each row's five texts, "|"-joined, with "[d]" or "[f]" for
  // its image.
  Names rows() {
    Names out;
    const int count = ListView_GetItemCount(list());
    for (int i = 0; i < count; ++i) {
      std::string row;
      for (int column = 0; column < 5; ++column) {
        wchar_t buffer[512] = {};
        ListView_GetItemText(list(), i, column, buffer, 512);
        row += (column ? "|" : "") + platform::codepage::narrow(buffer);
      }
      LVITEMW item{};
      item.mask = LVIF_IMAGE;
      item.iItem = i;
      ListView_GetItem(list(), &item);
      out.push_back((item.iImage == 0 ? "[d] " : item.iImage == 1 ? "[f] " : "[?] ") + row);
    }
    return out;
  }
  // The names of the rows, folders with "\".
  Names names() {
    Names out;
    for (const std::string& row : rows()) {
      const std::string name = row.substr(4, row.find('|') - 4);
      out.push_back(name + (row.starts_with("[d]") ? "\\" : ""));
    }
    return out;
  }
  int row_of(const std::string& name) {
    const Names n = names();
    for (std::size_t i = 0; i < n.size(); ++i)
      if (n[i] == name || n[i] == name + "\\") return static_cast<int>(i);
    ADD_FAILURE() << "no row " << name;
    return -1;
  }
  void select(const std::vector<std::string>& chosen) {
    ListView_SetItemState(list(), -1, 0, LVIS_SELECTED);
    for (const auto& name : chosen) ListView_SetItemState(list(), row_of(name), LVIS_SELECTED, LVIS_SELECTED);
  }
  // A double-click on the row `name` (selected by the first click), or on the empty space
  // below the rows (the first click cleared the selection).
  void double_click(const std::string& name = "") {
    POINT at{40, 0};
    if (name.empty()) {
      ListView_SetItemState(list(), -1, 0, LVIS_SELECTED);
      RECT client;
      ::GetClientRect(list(), &client);
      at.y = client.bottom - 4;
    } else {
      select({name});
      RECT r{};
      ListView_GetItemRect(list(), row_of(name), &r, LVIR_LABEL);
      at = POINT{r.left + 4, (r.top + r.bottom) / 2};
    }
    ::SendMessageW(list(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::SendMessageW(list(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  }
  void click(int id) { ::SendMessageW(view().item(id), BM_CLICK, 0, 0); }
  // Every column holds its title, "Создан" a whole date and time, the sizes nine grouped
  // digits; the name about as wide as designed; all of them within the list's width beside a
  // scroll bar (nothing cut, the last column included).
  void expect_columns_fit() {
    const int dpi = dpi_of(view().hwnd());
    const auto margin = ::MulDiv(12, dpi, 96);
    int sum = 0;
    for (int i = 0; i < 5; ++i) {
      wchar_t title[64] = {};
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = title;
      column.cchTextMax = 64;
      ASSERT_TRUE(ListView_GetColumn(list(), i, &column));
      SCOPED_TRACE(platform::codepage::narrow(title));
      EXPECT_GE(column.cx, ListView_GetStringWidth(list(), title) + margin);
      if (i == 2) {
        EXPECT_GE(column.cx, ListView_GetStringWidth(list(), L"28.12.2026 23:59") + margin);
      }
      if (i >= 3) {
        EXPECT_GE(column.cx, ListView_GetStringWidth(list(), L"999\u00A0999\u00A0999") + margin);
      }
      sum += column.cx;
    }
    EXPECT_GE(ListView_GetColumnWidth(list(), 0), ::MulDiv(160, dpi, 96));
    RECT client;
    ::GetClientRect(list(), &client);
    EXPECT_LE(sum, client.right - ::MulDiv(::GetSystemMetrics(SM_CXVSCROLL), dpi, 96) + 1);
  }
};

}  // namespace

TEST(Browser, WindowControlsAndCaptions) {
  NEED_DISPLAY();
  Viewer v;
  HWND view = v.view().hwnd();
  EXPECT_EQ(window_text(view), "Содержимое архива");
  // A fixed border, the system menu and the minimise button only; 640 x 486 client pixels.
  const LONG style = ::GetWindowLongW(view, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  const int dpi = dpi_of(view);
  RECT client;
  ::GetClientRect(view, &client);
  EXPECT_EQ(client.right, ::MulDiv(640, dpi, 96));
  EXPECT_EQ(client.bottom, ::MulDiv(486, dpi, 96));
  EXPECT_EQ(::GetWindow(view, GW_OWNER), v.app->main().hwnd());

  const std::pair<int, const char*> captions[] = {
      {IDC_VIEW_LABEL1, "Файл архива:"}, {IDC_VIEW_LABEL2, "уровень:"}, {IDC_VIEW_BITBTN1, "&назад"},
      {IDC_VIEW_BITBTN3, "&Извлечь"},    {IDC_VIEW_BITBTN2, "&Возврат"}, {IDC_VIEW_EDIT1, ""},
      {IDC_VIEW_EDIT3, ""},              {IDC_VIEW_STATUSBAR1, ""}};
  for (const auto& [id, caption] : captions) {
    SCOPED_TRACE(caption);
    ASSERT_TRUE(v.view().item(id));
    EXPECT_EQ(v.text(id), caption);
  }
  for (int id : {IDC_VIEW_EDIT1, IDC_VIEW_EDIT3})
    EXPECT_TRUE(::GetWindowLongW(v.view().item(id), GWL_STYLE) & ES_READONLY);

  // The report list: virtual, several rows may be selected, the five columns.
  const LONG list_style = ::GetWindowLongW(v.list(), GWL_STYLE);
  EXPECT_EQ(list_style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(list_style & LVS_OWNERDATA);
  EXPECT_FALSE(list_style & LVS_SINGLESEL);
  const char* titles[] = {"Название", "Тип", "Создан", "Полный, байтов", "Сжат, байтов"};
  HWND header = ListView_GetHeader(v.list());
  ASSERT_EQ(Header_GetItemCount(header), 5);
  for (int i = 0; i < 5; ++i) {
    wchar_t title[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = 64;
    ASSERT_TRUE(ListView_GetColumn(v.list(), i, &column));
    EXPECT_EQ(platform::codepage::narrow(title), titles[i]);
  }
  v.expect_columns_fit();
  // ImageList1: two images of 16 x 16 at 96 dots per inch, scaled with them; the list's small
  // images, so the rows grow too.
  HIMAGELIST images = ListView_GetImageList(v.list(), LVSIL_SMALL);
  EXPECT_EQ(images, v.view().images());
  EXPECT_EQ(ImageList_GetImageCount(images), 2);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, ::MulDiv(16, dpi, 96));
  EXPECT_EQ(cy, ::MulDiv(16, dpi, 96));
  // They are the program's icons, drawn for 16, 24 and 32 pixels each (the nearest is scaled
  // for other sizes).
  for (int id : {IDI_FOLDER, IDI_FILE}) {
    HMODULE program = ::GetModuleHandleW(nullptr);
    HRSRC group = ::FindResourceW(program, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_TRUE(group) << id;
    auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(program, group)));
    for (int size : {16, 24, 32}) {
      const int image = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
      HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(image), MAKEINTRESOURCEW(3));  // RT_ICON
      ASSERT_TRUE(found) << id << " " << size;
      const auto* header = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(program, found)));
      EXPECT_EQ(header->biWidth, size) << id;
      EXPECT_EQ(header->biBitCount, 32) << id;
    }
  }
  // The window lies within the screen's work area.
  EXPECT_TRUE(fits_work_area(view));
  // Below the list: "Извлечь" left of "Возврат", both above the status bar.
  RECT list_rect, extract_rect, return_rect, status_rect;
  ::GetWindowRect(v.list(), &list_rect);
  ::GetWindowRect(v.view().item(IDC_VIEW_BITBTN3), &extract_rect);
  ::GetWindowRect(v.view().item(IDC_VIEW_BITBTN2), &return_rect);
  ::GetWindowRect(v.view().item(IDC_VIEW_STATUSBAR1), &status_rect);
  EXPECT_LT(list_rect.bottom, extract_rect.top);
  EXPECT_LT(extract_rect.right, return_rect.left);
  EXPECT_LT(return_rect.bottom, status_rect.top);
  // Both buttons lie on the lowered panel, above it: the panel never paints over them.
  HWND panel = v.view().item(IDC_VIEW_PANEL);
  ASSERT_TRUE(panel);
  EXPECT_TRUE(::GetWindowLongW(panel, GWL_STYLE) & WS_CLIPSIBLINGS);
  const RECT panel_rect = rect_in(view, panel);
  for (int id : {IDC_VIEW_BITBTN3, IDC_VIEW_BITBTN2}) {
    RECT button;
    ::GetWindowRect(v.view().item(id), &button);
    EXPECT_TRUE(inside(rect_in(view, v.view().item(id)), panel_rect)) << id;
    POINT centre{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
    ::ScreenToClient(view, &centre);
    EXPECT_EQ(::ChildWindowFromPointEx(view, centre, CWP_SKIPINVISIBLE), v.view().item(id)) << id;
  }
}

// Moved to a monitor of other dots (WM_DPICHANGED), the browser takes the system's rectangle and
// lays itself out at the new dots: its images, rows and columns scale; back, all is as it was.
TEST(Browser, FollowsTheDotsOfItsMonitor) {
  NEED_DISPLAY();
  Viewer v;
  HWND view = v.view().hwnd();
  const int dpi = dpi_of(view);
  const auto column_widths = [&] {
    std::vector<int> widths;
    for (int i = 0; i < 5; ++i) widths.push_back(ListView_GetColumnWidth(v.list(), i));
    return widths;
  };
  const auto image_size = [&] {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(ListView_GetImageList(v.list(), LVSIL_SMALL), &cx, &cy);
    return cx;
  };
  const std::vector<int> widths = column_widths();
  RECT frame;
  ::GetWindowRect(view, &frame);
  const auto change_dots = [&](int to, RECT suggested) {
    ::SendMessageW(view, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
  };

  RECT larger = frame;
  larger.right = frame.left + (frame.right - frame.left) * 3 / 2;
  larger.bottom = frame.top + (frame.bottom - frame.top) * 3 / 2;
  change_dots(dpi * 3 / 2, larger);
  RECT now;
  ::GetWindowRect(view, &now);
  EXPECT_EQ(now.right - now.left, larger.right - larger.left);
  EXPECT_EQ(now.bottom - now.top, larger.bottom - larger.top);
  EXPECT_EQ(image_size(), ::MulDiv(16, dpi * 3 / 2, 96));
  v.expect_columns_fit();
  for (int i = 0; i < 5; ++i) EXPECT_GT(column_widths()[static_cast<std::size_t>(i)], widths[static_cast<std::size_t>(i)]) << i;
  RECT list;
  ::GetWindowRect(v.list(), &list);
  EXPECT_LT(list.bottom, now.bottom);  // the list laid out inside the larger window
  EXPECT_GT(list.right - list.left, (frame.right - frame.left) * 5 / 4);

  change_dots(dpi, frame);
  EXPECT_EQ(image_size(), ::MulDiv(16, dpi, 96));
  v.expect_columns_fit();
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(column_widths()[static_cast<std::size_t>(i)], widths[static_cast<std::size_t>(i)], 2) << i;
}

TEST(Browser, NavigationOverOneAndManyVolumes) {
  NEED_DISPLAY();
  for (const bool volumes : {false, true}) {
    SCOPED_TRACE(volumes ? "many volumes" : "one volume");
    Viewer v;
    FixtureArchive a = browsing_tree();
    if (volumes) a.limit = 1024;
    const auto paths = v.write("a", a);
    ASSERT_EQ(paths.size() > 2, volumes);
    ASSERT_TRUE(v.view().open(paths[0]));
    EXPECT_TRUE(::IsWindowVisible(v.view().hwnd()));
    EXPECT_FALSE(::IsWindowEnabled(v.app->main().hwnd()));
    EXPECT_EQ(v.text(IDC_VIEW_EDIT1), volumes ? "a.001.kzv" : "a.kzv");
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
    // The top level: its direct children only, in archive order.
    const std::string packed_a = std::to_string(zlib_of("top a").size());
    EXPECT_EQ(v.rows(), (Names{"[f] a.txt|Файл|01.02.2020 03:04|5|" + packed_a,
                               "[f] a.txt.bak|Файл|08.12.2026 14:05|12|" + std::to_string(zlib_of("top a backup").size()),
                               "[d] A|Папка|||", "[d] B|Папка|||", "[d] Документы|Папка|||"}));
    // The first row is selected and focused, so that Enter and the arrow keys start there.
    EXPECT_EQ(ListView_GetNextItem(v.list(), -1, LVNI_SELECTED), 0);
    EXPECT_EQ(ListView_GetNextItem(v.list(), -1, LVNI_FOCUSED), 0);
    EXPECT_EQ(ListView_GetSelectedCount(v.list()), 1u);

    // Down into A and A\A; every walk starts again at volume 001, wherever the last one ended.
    v.double_click("A");
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\A");
    // Sizes with their thousands set apart.
    EXPECT_EQ(v.rows(), (Names{"[f] b.txt|Файл|08.12.2026 14:05|3\u00A0000|3\u00A0011", "[d] A|Папка|||"}));
    v.double_click("A");
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\A\\A");
    // A folder row after a file row: "Папка", the folder image and empty columns.
    EXPECT_EQ(v.rows(), (Names{"[f] c.txt|Файл|08.12.2026 14:05|2\u00A0500|2\u00A0511",
                               "[f] c.txt.bak|Файл|08.12.2026 14:05|8|" + std::to_string(zlib_of("c backup").size()),
                               "[d] D|Папка|||"}));
    // The empty space lists the same level again (a file row opens the file).
    v.double_click();
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\A\\A");
    EXPECT_EQ(v.names(), (Names{"c.txt", "c.txt.bak", "D\\"}));
    // "назад" at \A\A goes to \A, then to the top, where it does nothing.
    v.click(IDC_VIEW_BITBTN1);
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\A");
    EXPECT_EQ(v.names(), (Names{"b.txt", "A\\"}));
    v.click(IDC_VIEW_BITBTN1);
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
    v.click(IDC_VIEW_BITBTN1);
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
    EXPECT_EQ(v.names(), (Names{"a.txt", "a.txt.bak", "A\\", "B\\", "Документы\\"}));
    // A Cyrillic level; an empty folder shows an empty list.
    v.double_click("Документы");
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\Документы");
    EXPECT_EQ(v.names(), (Names{"Отчёт.txt"}));
    v.click(IDC_VIEW_BITBTN1);
    v.double_click("B");
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\B");
    EXPECT_TRUE(v.rows().empty());
    // Enter on a selected folder row goes down as a double-click does.
    v.click(IDC_VIEW_BITBTN1);
    v.select({"A"});
    ::SetFocus(v.list());
    ::SendMessageW(v.view().hwnd(), WM_COMMAND, IDOK, 0);
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\A");
    EXPECT_EQ(ListView_GetNextItem(v.list(), -1, LVNI_SELECTED), 0);
    // Backspace in the list goes up, as "назад" does.
    ::SendMessageW(v.list(), WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
    EXPECT_EQ(v.names(), (Names{"a.txt", "a.txt.bak", "A\\", "B\\", "Документы\\"}));
    ::SendMessageW(v.list(), WM_KEYDOWN, VK_BACK, 0);  // at the top: nothing
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
    // Ctrl+A: every row. Alt and a button's letter presses it: Alt+Н is "назад".
    test::press_with_ctrl(v.list(), 'A');
    EXPECT_EQ(ListView_GetSelectedCount(v.list()), 5u);
    v.double_click("A");
    ASSERT_EQ(v.text(IDC_VIEW_EDIT3), "\\A");
    EXPECT_TRUE(click_accelerator(v.view().hwnd(), L'н'));
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");

    // "Возврат": the level back at the top, the browser hidden, the main window enabled.
    v.click(IDC_VIEW_BITBTN2);
    EXPECT_FALSE(::IsWindowVisible(v.view().hwnd()));
    EXPECT_FALSE(v.view().shown());
    EXPECT_TRUE(::IsWindowEnabled(v.app->main().hwnd()));
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
    EXPECT_EQ(v.view().browser().level(), "");
    EXPECT_TRUE(v.prompts.messages.empty());
    EXPECT_TRUE(v.prompts.questions.empty());
    EXPECT_TRUE(v.main_alive());
  }
}

TEST(Browser, TitleBarCloseIsReturn) {
  NEED_DISPLAY();
  Viewer v;
  const auto paths = v.write("a", browsing_tree());
  ASSERT_TRUE(v.view().open(paths[0]));
  v.double_click("A");
  ASSERT_EQ(v.text(IDC_VIEW_EDIT3), "\\A");
  ::SendMessageW(v.view().hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(::IsWindowVisible(v.view().hwnd()));
  EXPECT_EQ(v.view().browser().level(), "");
  EXPECT_TRUE(::IsWindowEnabled(v.app->main().hwnd()));
  // Opened again: at the top.
  ASSERT_TRUE(v.view().open(paths[0]));
  EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");
  EXPECT_EQ(v.names().size(), 5u);
  v.click(IDC_VIEW_BITBTN2);
}

TEST(Browser, ExtractsChosenRowsUnderTheProgressDialog) {
  NEED_DISPLAY();
  for (const bool volumes : {false, true}) {
    SCOPED_TRACE(volumes ? "many volumes" : "one volume");
    Viewer v;
    FixtureArchive a = browsing_tree();
    a.password = "secret";
    if (volumes) a.limit = 1024;
    const auto paths = v.write("a", a);
    const Tree archives = v.tree();
    v.prompts.answers.push_back("secret");
    ASSERT_TRUE(v.view().open(paths[0]));
    EXPECT_EQ(v.prompts.questions, Names{std::string(msg::kPasswordQuestion)});
    EXPECT_EQ(v.prompts.prompts, Names{msg::password_prompt(paths[0])});

    // Nothing selected.
    v.select({});
    v.click(IDC_VIEW_BITBTN3);
    EXPECT_EQ(v.prompts.messages, Names{std::string(msg::kNoArchiveChosen)});
    v.prompts.messages.clear();

    // At \A: the folder row A (with everything below it) and the file row b.txt, one run each,
    // none asking the password again; the dialog's Abort button is offered meanwhile.
    v.double_click("A");
    v.select({"b.txt", "A"});
    HWND abort = v.app->bar().item(IDC_BITBTN1);
    // Watched from the progress dialog's own loop while it runs.
    bool dialog_seen = false, abort_seen = false, browser_seen = false;
    {
      Ticker watch(1, [&] {
        if (!::IsWindowVisible(v.app->bar().hwnd())) return false;
        dialog_seen = true;
        abort_seen |= ::IsWindowVisible(abort) != FALSE;
        browser_seen |= ::IsWindowEnabled(v.view().hwnd()) ||
                        !(::GetWindowLongW(v.view().hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED);
        return false;
      });
      v.click(IDC_VIEW_BITBTN3);
    }
    EXPECT_TRUE(dialog_seen);
    EXPECT_TRUE(abort_seen);
    EXPECT_FALSE(browser_seen);  // transparent and disabled meanwhile
    EXPECT_TRUE(::GetWindowLongW(abort, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(v.prompts.questions.size(), 1u);
    ASSERT_EQ(v.prompts.messages.size(), 1u);
    EXPECT_TRUE(v.prompts.messages[0].starts_with(std::string(msg::kExtractionDone) + "\nРаспаковано "))
        << v.prompts.messages[0];
    EXPECT_TRUE(window_text(v.app->bar().item(IDC_LABEL2)).starts_with("Распаковка: a."));
    // Still shown at \A, opaque and enabled again.
    EXPECT_TRUE(::IsWindowVisible(v.view().hwnd()));
    EXPECT_TRUE(::IsWindowEnabled(v.view().hwnd()));
    EXPECT_FALSE(::GetWindowLongW(v.view().hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\A");

    // At the top, the file row a.txt: not a.txt.bak beside it.
    v.click(IDC_VIEW_BITBTN1);
    v.select({"a.txt"});
    v.click(IDC_VIEW_BITBTN3);
    Tree want = archives;
    want.insert({{"A", "<dir>"},
                 {"A/c.txt", noise(2500, 2)},
                 {"A/c.txt.bak", "c backup"},
                 {"A/D", "<dir>"},
                 {"A/D/d.txt", "deep d"},
                 {"b.txt", noise(3000, 1)},
                 {"a.txt", "top a"}});
    EXPECT_EQ(v.tree(), want);
    EXPECT_EQ(v.prompts.questions.size(), 1u);
    EXPECT_FALSE(platform::fs::exists(v.program + "\\Tarvik_file.tmp"));
    v.click(IDC_VIEW_BITBTN2);
    EXPECT_TRUE(v.main_alive());
  }
}

// Enter or a double-click on a file row opens it with its program: extracted once to a private
// folder (below it as in the archive; nothing beside the archive; no second password; no
// "done" message), opened again from there; a program that cannot be started is named with
// its reason; rows dragged out are those copies; the folder goes when the browser closes.
TEST(Browser, OpensAndDragsOutFiles) {
  NEED_DISPLAY();
  Viewer v;
  FixtureArchive a = browsing_tree();
  a.password = "secret";
  const auto paths = v.write("a", a);
  const Tree archives = v.tree();
  struct Opened {
    std::string path, content;
  };
  std::vector<Opened> opened;
  bool program_starts = true;
  v.view().set_file_opener([&](const std::string& path, std::string& reason) {
    opened.push_back({path, test::read_file(*platform::fs::to_native(path))});
    reason = "нет программы для этого файла";
    return program_starts;
  });
  // The view folder of a run that was killed (no process has its number) goes with the
  // first file opened.
  const std::string left = *platform::fs::private_temp_folder() + "\\view-4294967290-1";
  test::write_file(*platform::fs::to_native(left + "\\secret.txt"), "decrypted");
  v.prompts.answers.push_back("secret");
  ASSERT_TRUE(v.view().open(paths[0]));

  v.double_click("a.txt");
  EXPECT_FALSE(platform::fs::exists(left));
  ASSERT_EQ(opened.size(), 1u);
  const std::string folder = v.view().view_folder();
  EXPECT_EQ(opened[0].path, folder + "\\a.txt");
  EXPECT_EQ(opened[0].content, "top a");
  EXPECT_TRUE(folder.starts_with(*platform::fs::private_temp_folder())) << folder;
  EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "");  // still at the top

  // Down into A\A by Enter on the folder rows, then Enter on a file there.
  for (const char* name : {"A", "A", "c.txt"}) {
    v.select({name});
    ListView_SetItemState(v.list(), v.row_of(name), LVIS_FOCUSED, LVIS_FOCUSED);
    ::SetFocus(v.list());
    ::SendMessageW(v.view().hwnd(), WM_COMMAND, IDOK, 0);
  }
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].path, folder + "\\A\\A\\c.txt");
  EXPECT_EQ(opened[1].content, noise(2500, 2));

  // The copy there is opened again as it is (the program may have changed it).
  test::write_file(*platform::fs::to_native(opened[1].path), "changed by its program");
  program_starts = false;
  v.double_click("c.txt");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2].content, "changed by its program");
  EXPECT_EQ(v.prompts.messages,
            Names{msg::cannot_open(opened[2].path, "нет программы для этого файла")});
  v.prompts.messages.clear();

  // Rows dragged out: the same copies, a file opened before kept as its program left it, a
  // folder made whole (its files opened before kept too).
  std::vector<std::vector<std::string>> dragged;
  Tree dragged_tree;
  v.view().set_file_dragger([&](const std::vector<std::string>& paths, std::string&) {
    dragged.push_back(paths);
    dragged_tree = snapshot(*platform::fs::to_native(folder));
    return true;
  });
  const auto drag_from = [&](const std::string& name) {
    NMLISTVIEW drag{};
    drag.hdr.hwndFrom = v.list();
    drag.hdr.idFrom = IDC_VIEW_LISTVIEW1;
    drag.hdr.code = LVN_BEGINDRAG;
    drag.iItem = v.row_of(name);
    ::SendMessageW(v.view().hwnd(), WM_NOTIFY, IDC_VIEW_LISTVIEW1, reinterpret_cast<LPARAM>(&drag));
  };
  v.select({"c.txt", "c.txt.bak"});
  drag_from("c.txt");
  v.click(IDC_VIEW_BITBTN1);  // up to \A
  v.select({"A", "b.txt"});
  drag_from("A");
  ASSERT_EQ(dragged.size(), 2u);
  EXPECT_EQ(dragged[0], (Names{folder + "\\A\\A\\c.txt", folder + "\\A\\A\\c.txt.bak"}));
  EXPECT_EQ(dragged[1], (Names{folder + "\\A\\b.txt", folder + "\\A\\A"}));  // list order
  EXPECT_EQ(dragged_tree, (Tree{{"a.txt", "top a"},
                                {"A", "<dir>"},
                                {"A/b.txt", noise(3000, 1)},
                                {"A/A", "<dir>"},
                                {"A/A/c.txt", "changed by its program"},
                                {"A/A/c.txt.bak", "c backup"},
                                {"A/A/D", "<dir>"},
                                {"A/A/D/d.txt", "deep d"}}));
  EXPECT_TRUE(v.prompts.messages.empty());
  EXPECT_EQ(v.prompts.questions.size(), 1u);  // the password once
  EXPECT_EQ(v.tree(), archives);              // nothing beside the archive

  v.click(IDC_VIEW_BITBTN2);
  EXPECT_FALSE(platform::fs::exists(folder));
  EXPECT_TRUE(v.view().view_folder().empty());
  EXPECT_TRUE(v.main_alive());
}

// An encrypted archive: its rows are shown after the password (names, sizes and dates are
// not encrypted), a chosen row is decrypted without a second question; a wrong password shows
// nothing and the window stays.
TEST(Browser, EncryptedArchiveShowsItsRowsAndExtractsThem) {
  NEED_DISPLAY();
  for (const bool hide_names : {false, true}) {
  SCOPED_TRACE(hide_names ? "names hidden" : "data encrypted");
  Viewer v;
  const std::string source = v.dir.win("src");
  test::write_file(*platform::fs::to_native(source + "\\A\\b.txt"),
                   noise(90000, 1));  // two segments
  test::write_file(*platform::fs::to_native(source + "\\a.txt"), "top a");
  pack::PackOptions options;
  options.archive_name = "e";
  options.password = "пароль шифрования";
  options.encrypt = true;
  options.hide_names = hide_names;
  options.recovery_percent = 5;
  RecordingUi packing;
  requests::DirectDialog direct(packing);
  ASSERT_EQ(
      requests::pack({source, {"A", "a.txt"}}, options, ops::OperationCode::PackRequest, direct),
      ops::Outcome::Done)
      << testing::PrintToString(packing.messages);
  const std::string archive = v.arch + "\\e.kzv";
  platform::fs::rename_replace(source + "\\e.kzv", archive);
  platform::fs::rename_replace(source + "\\e.kzr", v.arch + "\\e.kzr");

  v.prompts.answers.push_back("не тот");
  EXPECT_FALSE(v.view().open(archive));
  EXPECT_EQ(v.prompts.messages, Names{std::string(msg::kWrongPassword)});
  EXPECT_TRUE(v.main_alive());
  v.prompts.messages.clear();

  v.prompts.answers.push_back(options.password);
  ASSERT_TRUE(v.view().open(archive));
  EXPECT_EQ(v.names(), (Names{"A\\", "a.txt"}));
  // The status bar says what guards the archive, and that recovery data lie beside it.
  EXPECT_EQ(v.text(IDC_VIEW_STATUSBAR1),
            std::string(hide_names ? msg::kProtectionEncryptedNames : msg::kProtectionEncryptedWhole) +
                "; " + std::string(msg::kRecoveryPresent));
  v.select({"A"});
  v.click(IDC_VIEW_BITBTN3);
  EXPECT_EQ(v.prompts.messages,
            Names{requests::extraction_done(msg::files_unpacked(1, std::string(format::folder_part(archive))))});
  EXPECT_EQ(v.prompts.questions.size(), 2u);  // the wrong answer and the right one, no more
  EXPECT_EQ(test::Tree({{"A/b.txt", v.tree().at("A/b.txt")}}), test::Tree({{"A/b.txt", noise(90000, 1)}}));
  EXPECT_FALSE(platform::fs::exists(v.program + "\\Tarvik_file.tmp"));
  v.click(IDC_VIEW_BITBTN2);
  }
}

// The ways the browser is not shown, or ends the program, and that nothing is written.
TEST(Browser, ArchivesItCannotShow) {
  NEED_DISPLAY();
  struct Case {
    const char* what;
    std::function<std::string(Viewer&)> make;  // volume 001's path
    std::optional<std::string> answer;
    std::function<std::string(Viewer&, const std::string&)> message;
    bool program_ends;
  };
  const Case cases[] = {
      {"wrong password",
       [](Viewer& v) {
         FixtureArchive a = browsing_tree();
         a.password = "secret";
         return v.write("p", a).at(0);
       },
       "Secret", [](Viewer&, const std::string&) { return std::string(msg::kWrongPassword); }, true},
      {"missing later volume",
       [](Viewer& v) {
         FixtureArchive a = browsing_tree();
         a.limit = 1024;
         const auto paths = v.write("m", a);
         std::filesystem::remove(*platform::fs::to_native(paths.at(1)));
         return paths[0];
       },
       std::nullopt,
       [](Viewer& v, const std::string&) { return msg::next_volume_missing(format::join_path(v.arch, "m.002.kzv")); },
       true},
      {"damaged record",
       [](Viewer& v) {
         FixtureArchive a = browsing_tree();
         a.entries[5].stored_packed = 1'000'000'000;
         return v.write("d", a).at(0);
       },
       std::nullopt,
       [](Viewer&, const std::string& first) {
         return msg::listing_failed(first, msg::damaged_entry("C:\\Work\\A\\A\\c.txt",
                                                              "данные записи выходят за конец последнего тома"));
       },
       false},
      {"missing archive", [](Viewer& v) { return format::join_path(v.arch, "нет.kzv"); }, std::nullopt,
       [](Viewer&, const std::string& first) {
         return "Не удалось показать содержимое архива " + first + ":\n";
       },
       false},
  };
  // The user's own "Обзор архива" returns to the main window; an Explorer request (whose
  // password the request has checked before) ends the program on the same checks.
  for (const auto how : {TViewArhiv::Opened::ByUser, TViewArhiv::Opened::ByRequest}) {
    for (const Case& c : cases) {
      const bool by_user = how == TViewArhiv::Opened::ByUser;
      // A request asks the password before the browser opens (and ends on a wrong one).
      if (!by_user && c.answer) continue;
      SCOPED_TRACE(std::string(c.what) + (by_user ? ", by the user" : ", by a request"));
      Viewer v;
      const std::string first = c.make(v);
      const Tree before = v.tree();
      v.prompts.answers.push_back(c.answer);
      EXPECT_FALSE(v.view().show_archive(first, how));  // returns at once: the browser is not shown
      EXPECT_FALSE(v.view().shown());
      ASSERT_EQ(v.prompts.messages.size(), 1u);
      EXPECT_TRUE(v.prompts.messages[0].starts_with(c.message(v, first))) << v.prompts.messages[0];
      const bool ends = c.program_ends && !by_user;
      EXPECT_EQ(v.main_alive(), !ends);
      EXPECT_EQ(v.tree(), before);
      if (!ends) {
        EXPECT_FALSE(::IsWindowVisible(v.view().hwnd()));
        EXPECT_TRUE(::IsWindowEnabled(v.app->main().hwnd()));
      }
    }
  }
}

TEST(Browser, EmptyArchiveShowsAnEmptyList) {
  NEED_DISPLAY();
  Viewer v;
  ASSERT_TRUE(v.view().open(v.write("e", FixtureArchive{}).at(0)));
  EXPECT_TRUE(v.rows().empty());
  v.double_click();
  EXPECT_TRUE(v.rows().empty());
  v.click(IDC_VIEW_BITBTN3);
  EXPECT_EQ(v.prompts.messages, Names{std::string(msg::kNoArchiveChosen)});
  v.click(IDC_VIEW_BITBTN2);
}

// The browse request (a plain archive path on the command line): the main window at the
// archive's folder, then the browser shown modally at the top level until it is closed. The
// password is asked once.
TEST(Browser, BrowseRequestShowsTheBrowserModally) {
  NEED_DISPLAY();
  Viewer v;
  FixtureArchive a = browsing_tree();
  a.password = "secret";
  const auto paths = v.write("a", a);
  v.prompts.answers.push_back("secret");
  Names seen;
  bool closed = false;
  requests::StartResult r;
  {
    Ticker step(20, [&] {
      if (closed || !v.view().shown()) return false;
      closed = true;
      seen = v.names();
      seen.push_back(v.text(IDC_VIEW_EDIT1));
      seen.push_back(::IsWindowEnabled(v.app->main().hwnd()) ? "main enabled" : "main disabled");
      ::PostMessageW(v.view().hwnd(), WM_CLOSE, 0, 0);
      return true;
    });
    r = v.app->start({paths[0]});
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(seen, (Names{"a.txt", "a.txt.bak", "A\\", "B\\", "Документы\\", "a.kzv", "main disabled"}));
  EXPECT_TRUE(r.keep_running);
  EXPECT_TRUE(::IsWindowVisible(v.app->main().hwnd()));
  EXPECT_TRUE(::IsWindowEnabled(v.app->main().hwnd()));
  EXPECT_FALSE(::IsWindowVisible(v.view().hwnd()));
  EXPECT_TRUE(v.prompts.messages.empty());
  EXPECT_EQ(v.prompts.questions, Names{std::string(msg::kPasswordQuestion)});
  EXPECT_EQ(v.prompts.prompts, Names{msg::password_prompt(paths[0])});
}

// Archives of other programs open in the browser as ours do: a zip and a 7z of the console
// tests' corpus (made by Debian's zip and 7-Zip), a folder the zip names only through its files
// entered, and a chosen row extracted beside the archive.
TEST(Browser, BrowsesAZipAndA7zAndExtractsAChosenRow) {
  NEED_DISPLAY();
  const std::string corpus = TARVIK_FOREIGN_CORPUS;
  const std::string report = read_file(*platform::fs::to_native(corpus + "\\src\\Документы\\Отчёт за май.txt"));
  for (const std::string name : {"zip-deflate.zip", "7z-LZMA2.7z"}) {
    SCOPED_TRACE(name);
    Viewer v;
    write_file(v.dir.native() / "arch" / name,
               read_file(*platform::fs::to_native(corpus + "\\" + name)));
    ASSERT_TRUE(v.view().open(v.arch + "\\" + name));
    EXPECT_TRUE(v.prompts.questions.empty());
    Names top = v.names();
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (Names{"readme.txt", "Документы\\", "пустой.txt"}));
    v.double_click("Документы");
    EXPECT_EQ(v.text(IDC_VIEW_EDIT3), "\\Документы");
    Names inner = v.names();
    std::sort(inner.begin(), inner.end());
    EXPECT_EQ(inner, (Names{"Отчёт за май.txt", "Фото\\", "пустая папка\\"}));  // by bytes
    // The full size; "Сжат, байтов" blank, as the library does not tell it.
    const Names rows = v.rows();
    const auto report_row = std::find_if(rows.begin(), rows.end(),
                                         [](const std::string& r) { return r.starts_with("[f] Отчёт за май.txt|"); });
    ASSERT_NE(report_row, rows.end());
    EXPECT_TRUE(report_row->ends_with("|" + msg::grouped(report.size()) + "|")) << *report_row;
    v.select({"Отчёт за май.txt"});
    v.click(IDC_VIEW_BITBTN3);
    ASSERT_EQ(v.prompts.messages.size(), 1u);
    EXPECT_TRUE(v.prompts.messages[0].starts_with(std::string(msg::kExtractionDone)))
        << v.prompts.messages[0];
    const Tree got = v.tree();
    ASSERT_TRUE(got.contains("Отчёт за май.txt"));
    EXPECT_TRUE(same_bytes(got.at("Отчёт за май.txt"), report));
    EXPECT_EQ(got.size(), 2u);  // the archive and the one file
    v.click(IDC_VIEW_BITBTN2);
  }
}
