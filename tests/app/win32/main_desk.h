// The ground of the main window's tests: a folder "d" of sample files, an in-memory registry
// and the application with its main window shown, driven with the messages its controls send.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/resource.h"
#include "app/window.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/memory_registry.h"
#include "app_desk.h"
#include "test_support.h"
#include "window_test_support.h"

namespace tarvik::test {

// A folder "d" of sample files with Russian names, a program folder for the journal, an
// in-memory registry, and the application with its main window shown.
struct MainDesk : AppDesk {
  std::string d = dir.win("d");
  platform::registry::MemoryRegistry registry;

  MainDesk() {
    write_file(*platform::fs::to_native(in_d("отчёт.txt")), "Отчёт за квартал");
    write_file(*platform::fs::to_native(in_d("Б.txt")), noise(40000, 2));
    write_file(*platform::fs::to_native(in_d("а.txt")), "первый");
    write_file(*platform::fs::to_native(in_d("Фото\\снимок.bin")), noise(60000, 3));
    write_file(*platform::fs::to_native(in_d("sub dir\\c.txt")), noise(30000, 4));
    app::AppOptions options;
    options.own_executable = format::join_path(program, "Tarvik.exe");
    options.registry = &registry;
    open(options);
    EXPECT_TRUE(app->start({}).keep_running);
  }
  app::TMain& main() { return app->main(); }
  std::string in_d(const std::string& name) const { return format::join_path(d, name); }
  std::vector<std::string> names() { return main().entry_names(); }
  // Selects the entries named, and nothing else.
  void select(std::initializer_list<std::string> wanted) {
    ListView_SetItemState(main().list(), -1, 0, LVIS_SELECTED);
    const auto all = names();
    for (const auto& w : wanted) {
      const auto it = std::find(all.begin(), all.end(), w);
      ASSERT_NE(it, all.end()) << w;
      main().select(static_cast<std::size_t>(it - all.begin()));
    }
  }
  // Clicks a button; a folder it goes to is shown before this returns.
  void click(int id) {
    ::SendMessageW(main().control(id), BM_CLICK, 0, 0);
    settle();
  }
  // Serves the window's messages until the folder the user went to has been read and shown
  // (30 seconds only as a guard).
  void settle() {
    serve_messages_until([&] { return !main().reading(); });
    EXPECT_FALSE(main().reading());
  }
  // A double-click (or Enter) on the row `index`, as the list reports it, without waiting.
  void activate(int index) {
    NMITEMACTIVATE a{};
    a.hdr = {main().list(), IDC_SHELLLISTVIEW1, static_cast<UINT>(LVN_ITEMACTIVATE)};
    a.iItem = index;
    ::SendMessageW(main().hwnd(), WM_NOTIFY, IDC_SHELLLISTVIEW1, reinterpret_cast<LPARAM>(&a));
  }
  // The folder box's item of `text` chosen, as the box reports it; its folder shown.
  void choose_in_box(const wchar_t* text) {
    HWND box = main().combo();
    ::SendMessageW(box, CB_SETCURSEL, ::SendMessageW(box, CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(text)), 0);
    ::SendMessageW(main().hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SHELLCOMBOBOX1, CBN_SELENDOK), reinterpret_cast<LPARAM>(box));
    settle();
  }
  void menu(int id) { ::SendMessageW(main().hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  // A click on the file list as the list reports it to its window.
  void click_list() {
    NMITEMACTIVATE click{};
    click.hdr = {main().list(), IDC_SHELLLISTVIEW1, static_cast<UINT>(NM_CLICK)};
    click.iItem = ListView_GetNextItem(main().list(), -1, LVNI_SELECTED);
    ::SendMessageW(main().hwnd(), WM_NOTIFY, IDC_SHELLLISTVIEW1, reinterpret_cast<LPARAM>(&click));
  }
  std::string text(int id) { return app::window_text(main().control(id)); }
  // Types `text` into the folder box and presses Enter there, as the message loop passes it on.
  void enter_in_box(const std::string& typed, UINT key = VK_RETURN) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetComboBoxInfo(main().combo(), &info));
    ::SetFocus(info.hwndItem);
    app::set_window_text(info.hwndItem, typed);
    MSG enter{info.hwndItem, WM_KEYDOWN, key, 0, 0, {}};
    EXPECT_TRUE(::IsDialogMessageW(main().hwnd(), &enter));
    settle();
  }
  // The box's text as it reads at the folder shown: its path, or the place's caption.
  std::string box_text() { return app::window_text(main().combo()); }
  // Drops `paths` on the window as the Explorer does: a WM_DROPFILES posted with an HDROP of
  // wide names, handled before this returns.
  void drop(const std::vector<std::string>& paths) {
    std::wstring names;
    for (const auto& p : paths) names += platform::codepage::widen(p) + L'\0';
    names += L'\0';
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    ASSERT_TRUE(memory);
    auto* files = static_cast<DROPFILES*>(::GlobalLock(memory));
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(files + 1, names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ASSERT_TRUE(::PostMessageW(main().hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0));
    MSG posted;
    while (::PeekMessageW(&posted, main().hwnd(), WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) ::DispatchMessageW(&posted);
    settle();
  }
};

// A caption as it is shown: the "&" that marks the Alt accelerator's letter is an underline.
inline std::string shown(const std::string& caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;  // "&&" leaves one "&"
    text += caption[i];
  }
  return text;
}

}  // namespace tarvik::test
