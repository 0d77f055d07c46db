// KZVContextMenu.dll as Explorer uses it: created through CoCreateInstance from its registration,
// initialised with a data object holding real files (CF_HDROP), its commands put into a real
// menu and invoked; a stand-in Tarvik.exe records the command line each command starts, and
// the real Tarvik.exe packs and unpacks once from end to end.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../../platform/native_path.h"
#include "../../unpack/archive_fixture.h"
#include "platform/codepage.h"
#include "registration/names.h"
#include "registration/registration.h"
#include "test_support.h"
#include "window_test_support.h"

namespace tarvik::test {
namespace {

using platform::codepage::narrow;
using platform::codepage::widen;

// A data object that offers one format: the file names as CF_HDROP.
class DropData final : public IDataObject {
 public:
  // Builds a DROPFILES block: the header, then every name as UTF-16 ending in a NUL, then one more
  // NUL to close the list; for {"a","b"} that is L"a\0b\0\0", five wide characters after the
  // header.
  explicit DropData(const std::vector<std::string>& paths) {
    std::wstring names;
    for (const auto& path : paths) names += widen(path) + L'\0';
    names += L'\0';
    // names.size() already counts every terminator, because they were appended as characters of
    // the wstring.
    const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    // GHND gives zeroed memory, so the DROPFILES fields not set below (the drop point and fNC)
    // stay zero.
    drop_ = ::GlobalAlloc(GHND, bytes);
    auto* header = static_cast<DROPFILES*>(::GlobalLock(drop_));
    // pFiles is an offset from the start of the block; the list sits right after the header, where
    // the memcpy through header + 1 writes it.
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(header + 1, names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(drop_);
  }
  // Frees only this object's block; the copies GetData hands out belong to whoever received them.
  ~DropData() { ::GlobalFree(drop_); }

  // Only IUnknown and IDataObject are offered; any other interface clears *out and is refused.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack; counted only to check that the handler lets go.
  STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
  // Never deletes: the count starts at 1 for the stack owner, so a handler that released all it
  // took leaves it at 1 again.
  STDMETHODIMP_(ULONG) Release() override { return --references; }

  // Serves only CF_HDROP in an HGLOBAL, and each call gets a fresh copy; with pUnkForRelease null
  // the receiver frees it through ReleaseStgMedium.
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != CF_HDROP || !(format->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    const SIZE_T size = ::GlobalSize(drop_);
    HGLOBAL copy = ::GlobalAlloc(GHND, size);
    std::memcpy(::GlobalLock(copy), ::GlobalLock(drop_), size);
    ::GlobalUnlock(copy);
    ::GlobalUnlock(drop_);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Unlike GetData, this checks the format alone and not the medium.
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  // Clears the output's target device before declining, so the caller never reads an unset
  // pointer.
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  // Public so handler_for can compare it after Initialize; 1 stands for the owner on the stack.
  ULONG references = 1;

 private:
  HGLOBAL drop_ = nullptr;
};

// A data object without CF_HDROP (as for a click on a folder's background).
class EmptyData final : public IDataObject {
 public:
  // Refuses every interface, IUnknown included.
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the object lives on the stack and is never freed through them.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Every request for data fails, so Initialize finds no file names.
  STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// A menu item's command id and its text narrowed from UTF-16.
struct Caption {
  UINT id;
  std::string text;
};

// The menu's string items as the menu holds them, separators left out.
std::vector<Caption> captions_of(HMENU menu) {
  std::vector<Caption> captions;
  // Items are read by position (TRUE below), so the ids come back as the handler set them.
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[512] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    info.dwTypeData = text;
    // cch is the buffer size in characters; a longer caption is cut to fit.
    info.cch = 512;
    // An item whose details cannot be read is skipped without a failure.
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    if (info.fType & MFT_SEPARATOR) continue;
    captions.push_back({info.wID, narrow(text)});
  }
  return captions;
}

class ContextMenuDll : public ::testing::Test {
 protected:
  void SetUp() override {
    // The apartment is needed for CoCreateInstance of the in-process handler; a failing ASSERT in
    // SetUp stops the test before its body runs.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    prog_ = dir_.win("prog");
    // The Cyrillic folder carries a non-ASCII name through widen, the data object, the handler and
    // the started command line.
    for (auto folder : {"prog", "other", "work\\Фото и видео"}) {
      std::filesystem::create_directories(native(dir_, folder));
    }
    write_file(native(dir_, "work\\a.txt"), "a");
    write_file(native(dir_, "work\\b c.txt"), "b");
    // Its contents are not an archive, yet the first test expects the unpack commands for it, so
    // the menu must not depend on reading the file.
    write_file(native(dir_, "work\\arh.kzv"), "not really an archive");
    for (auto [from, to] : {std::pair{TARVIK_CONTEXT_MENU_DLL, "prog\\KZVContextMenu.dll"},
                            std::pair{TARVIK_STANDIN, "prog\\Tarvik.exe"},
                            std::pair{TARVIK_STANDIN, "other\\Tarvik.exe"}}) {
      ASSERT_TRUE(::CopyFileW(widen(from).c_str(), widen(dir_.win(to)).c_str(), FALSE)) << to;
    }
    // Removing first starts every test from an empty registration, whatever a test before it left
    // behind.
    registration::remove_registration(platform::registry::system_registry());
    ASSERT_TRUE(registration::RegistryStartup(platform::registry::system_registry(),
                                              prog_ + "\\Tarvik.exe"));
  }

  // Runs after a failed test too, so the registration never outlives the test;
  // CoFreeUnusedLibrariesEx with a zero delay asks COM to unload the DLL now rather than later.
  void TearDown() override {
    registration::remove_registration(platform::registry::system_registry());
    ::CoFreeUnusedLibrariesEx(0, 0);
    ::CoUninitialize();
  }

  // A handler created through COM and initialised with `paths`.
  IContextMenu* handler_for(const std::vector<std::string>& paths) {
    // EXPECT rather than ASSERT because this helper returns a value; a failure yields nullptr,
    // which the callers then ASSERT against.
    CLSID clsid;
    EXPECT_EQ(::CLSIDFromString(widen(registration::kHandlerClsid).c_str(), &clsid), S_OK);
    IShellExtInit* init = nullptr;
    const HRESULT created = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellExtInit, reinterpret_cast<void**>(&init));
    EXPECT_EQ(created, S_OK);
    if (init == nullptr) return nullptr;
    // The data object dies when this function returns, so the check below catches a handler that
    // keeps a reference to it beyond Initialize.
    DropData data(paths);
    EXPECT_EQ(init->Initialize(nullptr, &data, nullptr), S_OK);
    EXPECT_EQ(data.references, 1u) << "the handler keeps the data object";
    IContextMenu* menu = nullptr;
    // After init is released the caller holds the only reference, which is why the tests expect
    // Release() to return 0.
    EXPECT_EQ(init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    init->Release();
    return menu;
  }

  // The command line the stand-in in `folder` recorded, waited for: the whole line, then the
  // arguments.
  std::vector<std::string> recorded(const std::string& folder) {
    const auto path = platform::fs::to_native(folder + "\\command_line.txt").value();
    for (int i = 0; i < 300 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // An empty result makes the callers' size checks fail instead of hanging.
    if (!std::filesystem::exists(path)) return {};
    std::vector<std::string> lines;
    // Seen under load with Wine: the name is there a moment before the file can be opened.
    std::string text;
    // Up to 51 reads 100 ms apart; after the last one the error is rethrown.
    for (int i = 0;; ++i) {
      try {
        text = read_file(path);
        break;
      } catch (const std::exception&) {
        if (i == 50) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    // Removing the file lets the next call wait for a new one instead of finding the old line.
    std::filesystem::remove(path);
    // Splits on '\n' and drops anything after the last one; "x\ny\n" gives {"x", "y"}.
    for (std::size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos;
         from = end + 1) {
      lines.push_back(text.substr(from, end - from));
    }
    return lines;
  }

  // lpVerb carries either a verb string or a command offset made with MAKEINTRESOURCEA;
  // CMIC_MASK_FLAG_NO_UI asks the handler to show nothing when it fails.
  static HRESULT invoke(IContextMenu* menu, const char* verb) {
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = CMIC_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    return menu->InvokeCommand(&info);
  }

  // Owns the temporary tree and removes it when the fixture ends.
  TempDir dir_;
  std::string prog_;
};

// For three kinds of selection: the captions added, their ids, and the request each command passes
// to the program.
TEST_F(ContextMenuDll, PutsItsCommandsIntoTheMenuAndStartsTheProgramWithEachRequest) {
  const auto work = dir_.win("work");
  struct Case {
    std::vector<std::string> selection;
    // Requests list the paths each followed by '*', then '<' or '>'; opening a single archive
    // passes the bare path.
    std::vector<std::pair<std::string, std::string>> commands;  // caption, request
  };
  const Case cases[] = {
      {{work + "\\a.txt", work + "\\b c.txt"},
       {{"Создать KZV архив a.kzv", work + "\\a.txt*" + work + "\\b c.txt*<"},
        {"Открыть в Tarvik", work + "\\a.txt*" + work + "\\b c.txt*>"}}},
      {{work + "\\arh.kzv"},
       {{"Распаковать в текущую папку", work + "\\arh.kzv*>"},
        {"Распаковать в папку: arh", work + "\\arh.kzv*<"},
        {"Открыть в Tarvik", work + "\\arh.kzv"}}},
      {{work + "\\Фото и видео"},
       {{"Создать KZV архив Фото и видео.kzv", work + "\\Фото и видео*<"},
        {"Открыть в Tarvik", work + "\\Фото и видео*>"}}},
  };
  for (const auto& c : cases) {
    IContextMenu* handler = handler_for(c.selection);
    ASSERT_NE(handler, nullptr);
    HMENU menu = ::CreatePopupMenu();
    ::AppendMenuW(menu, MF_STRING, 1, L"Открыть");  // Explorer's own item stays first
    // Inserting at position 1 keeps Explorer's item first; ids start at 100, and HRESULT_CODE of
    // the result is the number of ids used, 2 for the two text files.
    const HRESULT added = handler->QueryContextMenu(menu, 1, 100, 200, CMF_NORMAL);
    EXPECT_EQ(HRESULT_CODE(added), static_cast<int>(c.commands.size()));

    const auto captions = captions_of(menu);
    // One more than the commands, for the item added before the handler ran.
    ASSERT_EQ(captions.size(), c.commands.size() + 1);
    EXPECT_EQ(captions[0].text, "Открыть");
    std::cout << "QueryContextMenu for " << c.selection.front()
              << (c.selection.size() > 1 ? " and more" : "") << ":\n";
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      const auto& [id, text] = captions[i + 1];
      std::cout << "  " << id << "  \"" << text << "\"\n";
      EXPECT_EQ(text, c.commands[i].first);
      // Ids run from 100 upward in caption order, so id - 100 on the next line is the command's
      // offset.
      EXPECT_EQ(id, 100 + i);
      EXPECT_EQ(invoke(handler, MAKEINTRESOURCEA(id - 100)), S_OK) << text;
      const auto line = recorded(prog_);
      ASSERT_EQ(line.size(), 3u) << text;  // the whole line, the program, the request
      EXPECT_EQ(line[1], prog_ + "\\Tarvik.exe");
      EXPECT_EQ(line[2], c.commands[i].second) << text;
      std::cout << "      started: " << line[0] << "\n";
    }
    ::DestroyMenu(menu);
    // Reaching zero shows the handler released everything it held.
    EXPECT_EQ(handler->Release(), 0u);
  }
}

// With idCmdFirst 7, GetCommandString and InvokeCommand still take offsets 0..2; for one archive
// these are unpack here, unpack to folder and open.
TEST_F(ContextMenuDll, AnswersVerbsAndHelpAndRefusesWhatItDoesNotKnow) {
  const auto archive = dir_.win("work\\arh.kzv");
  IContextMenu* handler = handler_for({archive});
  ASSERT_NE(handler, nullptr);
  HMENU menu = ::CreatePopupMenu();
  ASSERT_EQ(HRESULT_CODE(handler->QueryContextMenu(menu, 0, 7, 100, CMF_NORMAL)), 3);

  wchar_t wide[128] = {};
  char ansi[128] = {};
  // With GCS_VERBW the buffer is wide despite the char* parameter, and its size is counted in
  // characters.
  EXPECT_EQ(handler->GetCommandString(1, GCS_VERBW, nullptr, reinterpret_cast<char*>(wide), 128),
            S_OK);
  EXPECT_EQ(narrow(wide), "TarvikUnpackToFolder");
  EXPECT_EQ(handler->GetCommandString(0, GCS_VERBA, nullptr, ansi, 128), S_OK);
  EXPECT_STREQ(ansi, "TarvikUnpackHere");
  EXPECT_EQ(handler->GetCommandString(1, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide),
                                      128),
            S_OK);
  EXPECT_EQ(narrow(wide), "Распаковать архив в новую папку arh рядом с ним");
  // A buffer of 4 characters holds 3 plus the terminator; cutting still returns S_OK.
  EXPECT_EQ(handler->GetCommandString(2, GCS_HELPTEXTW, nullptr, reinterpret_cast<char*>(wide), 4),
            S_OK);
  EXPECT_EQ(std::wstring(wide).size(), 3u);  // cut to the buffer
  // Offset 3 lies beyond the three commands offered.
  EXPECT_EQ(handler->GetCommandString(3, GCS_VERBA, nullptr, ansi, 128), E_INVALIDARG);

  // By verb instead of by offset.
  EXPECT_EQ(invoke(handler, "TarvikUnpackToFolder"), S_OK);
  // The verb gives the same request as offset 1.
  const auto line = recorded(prog_);
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(line[2], archive + "*<");

  // TarvikPack is a known verb, yet it is refused because it was not offered for this selection.
  EXPECT_EQ(invoke(handler, "TarvikPack"), E_INVALIDARG);  // not offered for one archive
  EXPECT_EQ(invoke(handler, MAKEINTRESOURCEA(3)), E_INVALIDARG);
  EXPECT_EQ(handler->InvokeCommand(nullptr), E_INVALIDARG);
  ::DestroyMenu(menu);

  // The handler holds no file open: the archive can be renamed while it lives.
  const auto renamed = dir_.win("work\\renamed.kzv");
  EXPECT_TRUE(::MoveFileW(widen(archive).c_str(), widen(renamed).c_str()));

  // A data object without file names: nothing to offer.
  IShellExtInit* init = nullptr;
  // The same object is initialised again, this time with no file names.
  ASSERT_EQ(handler->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  EmptyData empty;
  // Both are refused, and the empty menu below shows that a failed Initialize also drops the
  // earlier selection.
  EXPECT_NE(init->Initialize(nullptr, &empty, nullptr), S_OK);
  EXPECT_NE(init->Initialize(nullptr, nullptr, nullptr), S_OK);
  HMENU second = ::CreatePopupMenu();
  EXPECT_EQ(HRESULT_CODE(handler->QueryContextMenu(second, 0, 1, 100, CMF_NORMAL)), 0);
  EXPECT_EQ(::GetMenuItemCount(second), 0);
  ::DestroyMenu(second);
  // The extra reference goes first, so the handler's own Release then reaches zero.
  init->Release();
  EXPECT_EQ(handler->Release(), 0u);

  // Every object gone: the library may be unloaded.
  HMODULE dll = ::GetModuleHandleW(widen(prog_ + "\\KZVContextMenu.dll").c_str());
  // Still loaded: the COM unload in TearDown has not run yet.
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto can_unload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(::GetProcAddress(dll, "DllCanUnloadNow")));
  ASSERT_NE(can_unload, nullptr);
  // S_OK from DllCanUnloadNow means no object or lock of the library remains.
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(ContextMenuDll, FindsTheProgramThroughApplicationElseBesideItself) {
  const auto file = dir_.win("work\\a.txt");
  // Writes the value under the settings key in HKEY_LOCAL_MACHINE, creating the key if needed.
  auto set_application = [](const std::string& value) {
    platform::registry::system_registry()
        .open(platform::registry::Root::LocalMachine, registration::kSettingsKey,
              platform::registry::Open::Create)
        ->write(registration::kApplicationValue, value);
  };
  IContextMenu* handler = handler_for({file});
  ASSERT_NE(handler, nullptr);

  // "Application" names another copy: that one is started.
  set_application(dir_.win("other\\Tarvik.exe"));
  EXPECT_EQ(invoke(handler, "TarvikPack"), S_OK);
  auto line = recorded(dir_.win("other"));
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(line[1], dir_.win("other\\Tarvik.exe"));
  EXPECT_EQ(line[2], file + "*<");

  // "Application" names nothing that exists, or is missing: the program beside the library.
  for (const std::string& value : {dir_.win("gone\\Tarvik.exe"), std::string()}) {
    set_application(value);
    EXPECT_EQ(invoke(handler, "TarvikOpen"), S_OK) << value;
    line = recorded(prog_);
    ASSERT_EQ(line.size(), 3u) << value;
    EXPECT_EQ(line[1], prog_ + "\\Tarvik.exe");
    EXPECT_EQ(line[2], file + "*>");
  }

  // Neither: the command fails (quietly, as asked), and nothing is started.
  ASSERT_TRUE(::DeleteFileW(widen(prog_ + "\\Tarvik.exe").c_str()));
  EXPECT_EQ(invoke(handler, "TarvikOpen"), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(native(dir_, "prog\\command_line.txt")));
  EXPECT_EQ(handler->Release(), 0u);
}

// Waits for every running Tarvik.exe to end (those the handler started); kills what is still
// running after `timeout_ms` and returns false then.
bool wait_for_programs(DWORD timeout_ms) {
  // Handles are collected first and waited on afterwards, so all of them share one deadline.
  std::vector<HANDLE> running;
  HANDLE processes = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // If no snapshot can be taken the result is false, without waiting.
  if (processes == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(processes, &entry); more;
       more = ::Process32NextW(processes, &entry)) {
    // Matched by executable name only, ignoring case.
    if (::lstrcmpiW(entry.szExeFile, L"Tarvik.exe") != 0) continue;
    // A process that cannot be opened, one that has just ended for instance, is not waited for.
    if (HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, entry.th32ProcessID))
      running.push_back(process);
  }
  ::CloseHandle(processes);
  bool ended = true;
  // One deadline for all of them: with 120000 ms, if the first wait takes 30000 ms, the next gets
  // at most 90000 ms.
  const auto deadline = ::GetTickCount64() + timeout_ms;
  for (HANDLE process : running) {
    const auto now = ::GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    // A process still running at the deadline is ended with code 99; the loop goes on so every
    // handle is closed.
    if (::WaitForSingleObject(process, left) != WAIT_OBJECT_0) {
      ::TerminateProcess(process, 99);
      ended = false;
    }
    ::CloseHandle(process);
  }
  return ended;
}

// The real program behind the handler: "Создать KZV архив …" packs the selection next to it,
// "Распаковать в папку: …" and "Распаковать в текущую папку" give the same tree back.
TEST_F(ContextMenuDll, PacksAndUnpacksWithTheRealProgram) {
  NEED_DISPLAY();
  ASSERT_TRUE(::CopyFileW(widen(TARVIK_GUI).c_str(), widen(prog_ + "\\Tarvik.exe").c_str(), FALSE));
  const auto work = dir_.win("work");
  write_file(native(dir_, "work\\Фото и видео\\снимок 1.txt"), "кадр");
  write_file(native(dir_, "work\\Фото и видео\\вложенная\\b.bin"), std::string(70000, '\x7f'));
  // Without the fake archive, `before` holds exactly the selection that gets packed.
  std::filesystem::remove(native(dir_, "work\\arh.kzv"));
  const auto before = snapshot(native(dir_, "work"));

  // Each step gets a fresh handler and waits up to 120 s for the program to end before the next
  // step starts.
  auto run = [&](const std::vector<std::string>& selection, const char* verb) {
    IContextMenu* handler = handler_for(selection);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(invoke(handler, verb), S_OK) << verb;
    EXPECT_TRUE(wait_for_programs(120000)) << verb << ": Tarvik.exe did not end";
    EXPECT_EQ(handler->Release(), 0u);
  };

  run({work + "\\a.txt", work + "\\b c.txt", work + "\\Фото и видео"}, "TarvikPack");
  // Named after the first item of the selection, as in the caption "Создать KZV архив a.kzv".
  const auto archive = native(dir_, "work\\a.kzv");
  ASSERT_TRUE(std::filesystem::exists(archive)) << "no archive after the pack command";
  EXPECT_FALSE(std::filesystem::exists(native(dir_, "prog\\Tarvik_file.tmp")));

  // Unpacks into work\a, a folder named after the archive.
  run({work + "\\a.kzv"}, "TarvikUnpackToFolder");
  auto unpacked = snapshot(native(dir_, "work\\a"));
  EXPECT_EQ(unpacked, before);

  std::filesystem::create_directories(native(dir_, "elsewhere"));
  std::filesystem::copy_file(archive, native(dir_, "elsewhere\\a.kzv"));
  // A copy elsewhere, so unpacking beside it does not mix with the originals in work.
  run({dir_.win("elsewhere\\a.kzv")}, "TarvikUnpackHere");
  unpacked = snapshot(native(dir_, "elsewhere"));
  // The archive itself is not part of the unpacked tree.
  unpacked.erase("a.kzv");
  EXPECT_EQ(unpacked, before);
  EXPECT_FALSE(std::filesystem::exists(native(dir_, "prog\\Tarvik_file.tmp")));
}

}  // namespace
}  // namespace tarvik::test
