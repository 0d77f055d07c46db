/*
 * Fills and serves a folder browser's two controls: a virtual list view of one folder's entries or
 * of the drives, and an owner-drawn combo box of places, drives and the current folder. Folder
 * contents and fixed drives' volume labels are read on detached worker threads and posted back as
 * heap objects. The window's thread takes them with take_folder_read and take_drive_labels. Type
 * names, icons, drive kinds and known labels are kept in function-level statics for the run, and a
 * drive letter that disappears loses what was kept of it. FileList keeps entries_ in display
 * order, so a row number is an index into it, and re-sorting moves the rows' selection and focus
 * with their entries.
 */
#include "app/shell_view.h"

#include <commctrl.h>
#include <shellapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/dpi.h"
#include "app/handles.h"
#include "app/layout.h"
#include "app/resource.h"
#include "app/window.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/codepage.h"
#include "platform/error.h"

namespace tarvik::app {

namespace {

// The system image list of small icons, shared by every view (never destroyed).
HIMAGELIST system_small_icons() {
  // With SHGFI_SYSICONINDEX the call returns the handle of the system image list rather than a
  // success flag; asking about "C:\" only serves to get that handle, and the index written to info
  // is unused.
  SHFILEINFOW info{};
  return reinterpret_cast<HIMAGELIST>(::SHGetFileInfoW(L"C:\\", 0, &info, sizeof info,
                                                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

// Files whose icon is their own (programs, icons, shortcuts): asked per file; every other
// file takes the icon of its extension, asked once.
bool has_own_icon(const std::wstring& extension) {
  // Compared case-sensitively, so callers pass extensions already lowered, as extension_of returns
  // them.
  static const wchar_t* const own[] = {L".exe", L".ico", L".lnk", L".cur", L".ani", L".scr", L".cpl"};
  for (const wchar_t* e : own)
    if (extension == e) return true;
  return false;
}

std::wstring extension_of(const std::wstring& name) {
  // The last dot counts, so "a.tar.gz" gives ".gz"; a name with no dot gives "" and shares the
  // cache entry of files without an extension.
  const auto dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : lower(name.substr(dot));
}

struct TypeAndIcon {
  std::wstring type;
  int icon = 0;
};

// The shell's type name and icon of a file or folder by its name and attributes alone.
TypeAndIcon by_attributes(const std::wstring& name, DWORD attributes) {
  // SHGFI_USEFILEATTRIBUTES makes the shell answer from the name and attributes alone, so the file
  // need not exist; cached_type passes made-up names such as "file.txt".
  SHFILEINFOW info{};
  ::SHGetFileInfoW(name.c_str(), attributes, &info, sizeof info,
                   SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return {info.szTypeName, info.iIcon};
}

// Whether the shell knows the file type of `extension` (".txt"): a class with a name.
bool registered_type(const std::wstring& extension) {
  wchar_t type_class[256];
  // RegQueryValueW takes and returns the size in bytes, hence sizeof rather than the element
  // count.
  LONG size = sizeof type_class;
  // An extension key that is missing, or whose default value is empty, names no class, and the
  // type counts as unknown.
  if (extension.empty() || ::RegQueryValueW(HKEY_CLASSES_ROOT, extension.c_str(), type_class, &size) != ERROR_SUCCESS ||
      !type_class[0])
    return false;
  wchar_t description[256];
  size = sizeof description;
  // The class's default value is its description; a class without one counts as unknown as well.
  return ::RegQueryValueW(HKEY_CLASSES_ROOT, type_class, description, &size) == ERROR_SUCCESS && description[0];
}

// The type name and icon by extension ("" for files without one, "\" for folders), cached for
// the run. Folders are "Папка с файлами"; files of a type the shell does not know are
// "Файл «TXT»" (or "Файл" without extension), as a Russian Windows names them.
const TypeAndIcon& cached_type(const std::wstring& key, DWORD attributes) {
  // Keyed by lower-case extension, "" or "\"; entries are never removed, and map nodes do not move
  // on insert, so returned references stay valid for the run.
  static std::map<std::wstring, TypeAndIcon> cache;
  auto it = cache.find(key);
  if (it == cache.end()) {
    const bool folder = key == L"\\";
    // The made-up name only carries the extension: "file" + ".txt" gives "file.txt"; for folders
    // only the directory attribute matters.
    TypeAndIcon t = by_attributes(folder ? L"folder" : L"file" + key, attributes);
    if (folder) {
      t.type = platform::codepage::widen(load_string(IDS_MAIN_FOLDER_TYPE));
    } else if (t.type.empty() || !registered_type(key)) {
      // Drops the dot and upper-cases the rest: key ".xyz" gives "XYZ", so the type reads
      // kFileType followed by « XYZ »; key "" leaves kFileType alone. The shell's icon is kept
      // either way.
      std::wstring upper = key.empty() ? key : key.substr(1);
      if (!upper.empty()) ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
      t.type = platform::codepage::widen(msg::kFileType);
      if (!upper.empty()) t.type += L" «" + upper + L"»";
    }
    it = cache.emplace(key, std::move(t)).first;
  }
  return it->second;
}

// Examples: 0 bytes give 0, 1 byte gives 1, 1024 give 1 and 1025 give 2; the unit text comes from
// the string resources.
std::wstring size_text(std::uint64_t size) {
  // Kilobytes, rounded up as the Explorer shows them, the thousands set apart.
  return platform::codepage::widen(msg::grouped(size / 1024 + (size % 1024 != 0)) +
                                   load_string(IDS_MAIN_KILOBYTES));
}

// A zero FILETIME means no time is known and shows an empty cell, as does a failed conversion to
// local time.
std::wstring time_text(const FILETIME& time) {
  FILETIME local;
  SYSTEMTIME t;
  if ((time.dwLowDateTime == 0 && time.dwHighDateTime == 0) || !::FileTimeToLocalFileTime(&time, &local) ||
      !::FileTimeToSystemTime(&local, &t))
    return {};
  wchar_t text[32];
  // Day, month, year, hours and minutes, zero-padded, 16 characters, well inside the 32-character
  // buffer.
  std::swprintf(text, 32, L"%02u.%02u.%04u %02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute);
  return text;
}

// The locale's sort key of a name, without regard to case.
std::string sort_key(const std::wstring& name) {
  // The first call, given no buffer, returns the key's size in bytes; a failure returns 0 and
  // leaves an empty key, which sorts before every other.
  const int n = ::LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name.c_str(),
                               static_cast<int>(name.size()), nullptr, 0);
  std::string key(static_cast<std::size_t>(std::max(n, 0)), '\0');
  // The second call writes the byte key into the string's storage; std::string compares bytes as
  // unsigned chars, which gives the locale's order.
  if (n > 0)
    ::LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name.c_str(),
                   static_cast<int>(name.size()), reinterpret_cast<LPWSTR>(key.data()), n);
  return key;
}

COLORREF blend(COLORREF a, COLORREF b, int percent_of_a) {
  // Per channel, percent_of_a parts of a and the rest of b: 200 and 100 at 35 give (7000 + 6500) /
  // 100 = 135.
  const auto mix = [&](int x, int y) { return (x * percent_of_a + y * (100 - percent_of_a)) / 100; };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
             mix(GetBValue(a), GetBValue(b)));
}

// The order of `entries` with the folders first, then the files, each group by `before` (a
// strict weak order on their indexes); equal ones keep their order.
template <typename Before>
std::vector<std::size_t> folders_first(const std::vector<ShellEntry>& entries, Before before) {
  // Indexes are sorted rather than entries, so comparisons can use keys computed once per entry.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // A folder goes before a file whatever `before` says, so a descending order reverses only
    // within each group.
    if (entries[a].is_directory != entries[b].is_directory) return entries[a].is_directory;
    return before(a, b);
  });
  return order;
}

// Moves each entry into its new place, leaving `entries` moved-from; `order` must hold each index
// of it exactly once.
std::vector<ShellEntry> in_order(std::vector<ShellEntry>& entries, const std::vector<std::size_t>& order) {
  std::vector<ShellEntry> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

std::vector<std::string> name_keys(const std::vector<ShellEntry>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  // One key per entry, computed before sorting so comparisons never call LCMapStringW.
  for (const ShellEntry& e : entries) keys.push_back(sort_key(e.label));
  return keys;
}

ShellEntry entry_of(const std::string& folder, const WIN32_FIND_DATAW& data) {
  ShellEntry e;
  e.label = data.cFileName;
  // name is the narrow form used for paths and find(); label keeps the wide name for display,
  // sorting and type-ahead.
  e.name = platform::codepage::narrow(e.label);
  e.path = format::join_path(folder, e.name);
  e.attributes = data.dwFileAttributes;
  e.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The two 32-bit halves joined; folders get 0, so sorting by size orders them by name alone.
  e.size = e.is_directory ? 0 : (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  e.modified = data.ftLastWriteTime;
  return e;
}

}  // namespace

// Only the three-character form "X:\" counts; "C:" or "C:\a" do not, and the letter itself is not
// checked.
bool is_drive_root(const std::string& path) {
  return path.size() == 3 && path[1] == ':' && path[2] == '\\';
}

// True for "\\server\share" with or without one trailing backslash; "\\server", "\\server\" and
// "\\server\share\dir" are not roots.
bool is_share_root(const std::string& path) {
  if (!path.starts_with("\\\\")) return false;
  std::string_view rest(path);
  rest.remove_prefix(2);
  if (rest.ends_with('\\')) rest.remove_suffix(1);
  const std::size_t slash = rest.find('\\');
  return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() &&
         rest.find('\\', slash + 1) == std::string_view::npos;
}

std::string parent_folder(const std::string& path) {
  if (path.find('\\') == std::string::npos) return path;  // My Computer: nothing above
  // Above a drive, and above a share (a server is no folder that can be listed).
  if (is_drive_root(path) || is_share_root(path)) return kMyComputer;
  std::string parent = path.substr(0, path.rfind('\\') + 1);  // C:\a\b gives C:\a\ .
  // "C:\a\b" gives "C:\a\" and then "C:\a"; "C:\a" gives "C:\", which keeps its backslash as a
  // drive root.
  if (parent.size() > 1 && parent.back() == '\\' && !is_drive_root(parent)) parent.pop_back();
  return parent;
}

std::vector<ShellEntry> read_folder(const std::string& folder) {
  std::vector<ShellEntry> entries;
  WIN32_FIND_DATAW data;
  // FindExInfoBasic leaves out the short names, and FIND_FIRST_EX_LARGE_FETCH asks for larger
  // batches per call.
  const FindHandle find(::FindFirstFileExW(
      platform::codepage::widen_path(format::join_path(folder, "*")).c_str(), FindExInfoBasic,
      &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!find) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return entries;  // an empty drive
    // Any other failure, such as denied access or a vanished path, propagates as OsError carrying
    // the folder.
    throw platform::OsError(static_cast<int>(error), folder);
  }
  do {
    // Only "." and ".." are left out; hidden and system entries are listed.
    if (std::wcscmp(data.cFileName, L".") && std::wcscmp(data.cFileName, L".."))
      entries.push_back(entry_of(folder, data));
  } while (::FindNextFileW(find.get(), &data));
  // FindNextFileW returning false ends the loop; only ERROR_NO_MORE_FILES means the listing is
  // complete, and anything else throws away what was read.
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES) throw platform::OsError(static_cast<int>(error), folder);

  // Folders first, then files; each by the locale's order of names, case ignored.
  const std::vector<std::string> keys = name_keys(entries);
  return in_order(entries, folders_first(entries, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; }));
}

void read_folder_later(const std::string& folder, HWND window, UINT message, WPARAM tag) {
  // On the heap so its ownership can travel in the posted message's LPARAM.
  auto read = std::make_unique<FolderRead>();
  read->folder = folder;
  // Not joined: a folder that never answers keeps only this thread; a window gone by then
  // refuses the message, and what was read is dropped.
  std::thread([read = std::move(read), window, message, tag]() mutable {
    try {
      read->entries = read_folder(read->folder);
    } catch (const platform::OsError& e) {
      // The error's code and path reach the window as data, since an exception cannot cross to the
      // window's thread.
      read->error = e.code();
      read->path = e.path();
    } catch (...) {
      read->error = ERROR_NOT_ENOUGH_MEMORY;
      read->path = read->folder;
    }
    // Ownership passes only when the post succeeds; otherwise the unique_ptr frees the read as the
    // thread ends. The receiver must adopt it with take_folder_read.
    if (::PostMessageW(window, message, tag, reinterpret_cast<LPARAM>(read.get()))) read.release();
  }).detach();
}

// Adopts the pointer posted by read_folder_later; the LPARAM must come from that message, and the
// read is freed with the returned pointer.
std::unique_ptr<FolderRead> take_folder_read(LPARAM read) {
  return std::unique_ptr<FolderRead>(reinterpret_cast<FolderRead*>(read));
}

// Turns what was typed in the folder box into a full path, with a reason when it is no usable
// folder; an empty reason means an existing folder.
TypedFolder resolve_typed_folder(const std::string& shown, const std::string& typed) {
  std::wstring w = platform::codepage::widen(typed);
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'"'; };  // quotes of a pasted path
  while (!w.empty() && blank(w.back())) w.pop_back();
  // Trailing blanks and quotes are gone, now the leading ones go: "  \"D:\x\" " becomes "D:\x"; on
  // an all-blank string find gives npos, which std::min caps.
  w.erase(0, std::min(w.size(), w.find_first_not_of(L" \t\"")));
  // Forward slashes become backslashes, so "C:/a/b" reads as "C:\a\b".
  std::replace(w.begin(), w.end(), L'/', L'\\');
  // Nothing left after trimming counts as no such folder, with the typed text kept as the path.
  if (w.empty()) return {typed, std::string(msg::kNoSuchFolder)};
  const bool drive = w.size() >= 2 && w[1] == L':';
  if (drive && (w.size() == 2 || w[2] != L'\\')) {
    w.insert(2, L"\\");  // "D:" and "D:x" from the drive's root, never the process's folder there
  } else if (!drive && !w.starts_with(L"\\\\")) {
    // Relative: to the shown folder, or to its drive's root after a single "\".
    const bool from_root = w[0] == L'\\';
    if (shown.find('\\') == std::string::npos || (from_root && shown[1] != ':'))
      return {typed, std::string(msg::kPathNotFull)};  // My Computer, or a share's root
    w = from_root
            ? platform::codepage::widen(shown.substr(0, 2)) + w
            : platform::codepage::widen(format::join_path(shown, platform::codepage::narrow(w)));
  }
  // The first call returns the size needed, terminator included; a result of 0, or a second result
  // not below n, ends with the system's error text for the unresolved path.
  const DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  if (n == 0 || ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr) >= n)
    return {platform::codepage::narrow(w),
            platform::describe_os_error(static_cast<int>(::GetLastError()))};
  // Cuts at the terminator the call wrote; then trailing backslashes go down to "X:\", so "C:\a\"
  // becomes "C:\a" while "C:\" stays.
  full.resize(std::wcslen(full.c_str()));
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  TypedFolder result{platform::codepage::narrow(full), {}};
  // A missing path gets the not-found message, any other error its system text, and an existing
  // file the file-not-folder message; the full path is returned in every case.
  const DWORD attributes =
      ::GetFileAttributesW(platform::codepage::widen_path(result.path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = static_cast<int>(::GetLastError());
    result.reason = platform::os_error_is_not_found(error) ? std::string(msg::kNoSuchFolder)
                                                           : platform::describe_os_error(error);
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result.reason = msg::kFileNotFolder;
  }
  return result;
}

// ---- drives ----

namespace {

DWORD system_letters() { return ::GetLogicalDrives(); }
UINT system_type(const std::wstring& root) { return ::GetDriveTypeW(root.c_str()); }
// A volume that cannot be read gives an empty label, and drive_name then uses the drive's kind.
std::wstring system_label(const std::wstring& root) {
  wchar_t label[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
    return {};
  return label;
}

DriveQueries& queries() {
  // Starts as the system's queries; set_drive_queries replaces them for all later calls.
  static DriveQueries q = system_drive_queries();
  return q;
}

// What cannot change while a drive letter is there: its kind and icon.
struct DriveInfo {
  UINT type = DRIVE_UNKNOWN;
  std::wstring kind;  // "Локальный диск"
  int icon = -1;
};
// By the letter's place in the alphabet; the window's thread only.
std::map<int, DriveInfo>& drive_infos() {
  // Keyed 0 for A through 25 for Z, as letter_index gives them.
  static std::map<int, DriveInfo> infos;
  return infos;
}
DriveLabels& known_labels() {
  // Labels read on worker threads, merged here by take_drive_labels on the window's thread and
  // keyed by root, as "C:\".
  static DriveLabels labels;
  return labels;
}

// Takes the first character, case-folded: "c:\" gives 2; anything but a letter gives -1.
int letter_index(const std::wstring& root) {
  wchar_t c = root.empty() ? L'\0' : root[0];
  if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return c >= L'A' && c <= L'Z' ? c - L'A' : -1;
}

// The roots ("C:\") of the drives there now, in letter order. What was kept of a letter that
// is gone (a stick pulled out, a network drive disconnected) is forgotten.
std::vector<std::wstring> drive_roots() {
  // Bit i set means letter 'A' + i exists: a mask of 0x4 is C alone.
  const DWORD mask = queries().letters();
  std::vector<std::wstring> roots;
  for (int i = 0; i < 26; ++i) {
    const std::wstring root{static_cast<wchar_t>(L'A' + i), L':', L'\\'};
    if (mask & (DWORD{1} << i)) {
      roots.push_back(root);
    } else {
      // Forgetting here means a device that later takes the same letter has its type, icon and
      // label asked afresh.
      drive_infos().erase(i);
      known_labels().erase(root);
    }
  }
  return roots;
}

// The shell's icon of a drive. Only a fixed drive is asked for its own (which reads the
// volume); the others take the stock icon of their kind, which reads nothing.
int drive_icon(const std::wstring& root, UINT type) {
  // Kinds not listed below, unknown ones included, keep the fixed-drive stock icon.
  SHSTOCKICONID stock = SIID_DRIVEFIXED;
  if (type == DRIVE_REMOVABLE) stock = SIID_DRIVEREMOVE;
  if (type == DRIVE_REMOTE) stock = SIID_DRIVENET;
  if (type == DRIVE_CDROM) stock = SIID_DRIVECD;
  if (type == DRIVE_RAMDISK) stock = SIID_DRIVERAM;
  if (type != DRIVE_FIXED) {
    SHSTOCKICONINFO info{};
    info.cbSize = sizeof info;
    // If the stock icon cannot be had, the shell is asked about the root itself.
    if (SUCCEEDED(::SHGetStockIconInfo(stock, SHGSI_SYSICONINDEX | SHGSI_SMALLICON, &info))) return info.iSysImageIndex;
  }
  SHFILEINFOW info{};
  ::SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  return info.iIcon;
}

const DriveInfo& drive_info(const std::wstring& root) {
  const int letter = letter_index(root);
  auto& infos = drive_infos();
  // Cached per letter, so type, kind and icon are asked once while the letter stays.
  if (const auto it = infos.find(letter); it != infos.end()) return it->second;
  DriveInfo info;
  info.type = queries().type(root);
  // Any kind but removable, network and CD, RAM disks included, is named as a local disk.
  UINT kind = IDS_MAIN_LOCAL_DISK;
  if (info.type == DRIVE_REMOVABLE) kind = IDS_MAIN_REMOVABLE_DISK;
  if (info.type == DRIVE_REMOTE) kind = IDS_MAIN_NETWORK_DISK;
  if (info.type == DRIVE_CDROM) kind = IDS_MAIN_CD_DRIVE;
  info.kind = platform::codepage::widen(load_string(kind));
  info.icon = drive_icon(root, info.type);
  // Map nodes stay in place, so the reference holds until the letter is erased or
  // set_drive_queries clears the map.
  return infos.emplace(letter, std::move(info)).first->second;
}

// As the Explorer names a drive: the volume's label, or the kind of drive, and the letter.
std::wstring drive_name(const std::wstring& root, const std::wstring& label, const std::wstring& kind) {
  // Label "Data" at "D:\" gives "Data (D:)"; no label gives the kind, as "Локальный диск (D:)".
  return (label.empty() ? kind : label) + L" (" + root.substr(0, 2) + L")";
}

}  // namespace

// Letters, type and label come from these three calls together; set_drive_queries replaces them as
// one.
DriveQueries system_drive_queries() { return {&system_letters, &system_type, &system_label}; }

// Clearing both caches makes every letter asked again through the new queries.
void set_drive_queries(const DriveQueries& q) {
  queries() = q;
  drive_infos().clear();
  known_labels().clear();
}

// Each present letter becomes a folder entry marked is_drive, with path "X:\" and the last label
// known; a drive with none shows its kind until read_drive_labels answers.
std::vector<ShellEntry> read_drives() {
  std::vector<ShellEntry> drives;
  for (const std::wstring& root : drive_roots()) {
    const DriveInfo& info = drive_info(root);
    ShellEntry e;
    e.name = platform::codepage::narrow(root);
    e.path = e.name;
    e.icon = info.icon;
    e.type = info.kind;
    const auto label = known_labels().find(root);
    e.label = drive_name(root, label == known_labels().end() ? std::wstring() : label->second, info.kind);
    e.attributes = FILE_ATTRIBUTE_DIRECTORY;
    e.is_directory = true;
    e.is_drive = true;
    drives.push_back(std::move(e));
  }
  return drives;
}

// Only fixed and RAM drives have their labels read; the others keep their kind as their name.
void read_drive_labels(const std::vector<ShellEntry>& drives, HWND window, UINT message, WPARAM tag) {
  std::vector<std::wstring> roots;
  for (const ShellEntry& d : drives) {
    const std::wstring root = platform::codepage::widen(d.path);
    if (!d.is_drive) continue;
    const UINT type = drive_info(root).type;
    if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) roots.push_back(root);
  }
  // With nothing to read, no thread starts and no message is posted.
  if (roots.empty()) return;
  // Not joined: a volume that never answers keeps only this thread; a window gone by then
  // refuses the message, and the labels are dropped.
  std::thread([label = queries().label, roots = std::move(roots), window, message, tag] {
    // The label function was copied into the thread when it started, so the thread never reads
    // queries(), which the window's thread may replace.
    auto labels = std::make_unique<DriveLabels>();
    {
      // One reader of volume labels at a time: a slow volume never piles up threads that all
      // wait on it, and the system's volume queries are never made from two of ours at once.
      static std::mutex one_reader;
      const std::lock_guard lock(one_reader);
      for (const std::wstring& root : roots) (*labels)[root] = label(root);
    }
    // As with folder reads, ownership passes to the window only when the post succeeds.
    if (::PostMessageW(window, message, tag, reinterpret_cast<LPARAM>(labels.get()))) labels.release();
  }).detach();
}

DriveLabels take_drive_labels(LPARAM labels) {
  std::unique_ptr<DriveLabels> taken(reinterpret_cast<DriveLabels*>(labels));
  if (!taken) return {};
  // A null LPARAM gives an empty map. Labels are recorded in known_labels, so later read_drives
  // calls show them at once, then returned for relabel_drives.
  for (const auto& [root, label] : *taken) known_labels()[root] = label;
  return std::move(*taken);
}

void FileList::relabel_drives(const DriveLabels& labels) {
  for (ShellEntry& e : entries_) {
    if (!e.is_drive) continue;
    const std::wstring root = platform::codepage::widen(e.path);
    // Only drive rows whose root has a label change; e.type still holds the kind read_drives gave.
    if (const auto it = labels.find(root); it != labels.end()) e.label = drive_name(root, it->second, e.type);
  }
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

// ---- FileList ----

void FileList::attach(HWND list, HFONT font, int dpi) {
  hwnd_ = list;
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Full-row selection and double buffering; the image list is the shared system one, so row icons
  // are system image indexes.
  ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  ListView_SetImageList(hwnd_, system_small_icons(), LVSIL_SMALL);
  struct Column {
    UINT title;
    int format;
  };
  const Column columns[] = {{IDS_MAIN_COLUMN_NAME, LVCFMT_LEFT},
                            {IDS_MAIN_COLUMN_SIZE, LVCFMT_RIGHT},
                            {IDS_MAIN_COLUMN_TYPE, LVCFMT_LEFT},
                            {IDS_MAIN_COLUMN_MODIFIED, LVCFMT_LEFT}};
  // The column titles and the layout widths must pair one to one.
  static_assert(std::size(columns) == std::size(layout::kFileColumns));
  for (int i = 0; i < static_cast<int>(std::size(columns)); ++i) {
    std::wstring title = platform::codepage::widen(load_string(columns[i].title));
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = columns[i].format;
    column.cx = scaled(layout::kFileColumns[i], dpi);
    column.pszText = title.data();
    ListView_InsertColumn(hwnd_, i, &column);
  }
  fit_columns(dpi);
  show_sort_arrow();
}

void FileList::fit_columns(int dpi) {
  // The Type column must fit the folder type name, and sample texts set the widest Size and
  // Modified cells; column 0 is named as the one that gives way.
  const std::wstring folder = platform::codepage::widen(load_string(IDS_MAIN_FOLDER_TYPE));
  app::fit_columns(hwnd_,
                   {{layout::kFileColumns[0]},
                    {layout::kFileColumns[1], {L"88 888 888 КБ"}},
                    {layout::kFileColumns[2], {folder.c_str()}},
                    {layout::kFileColumns[3], {L"88.88.8888 88:88"}}},
                   /*gives_way=*/0, dpi);
}

void FileList::show(std::vector<ShellEntry> entries) {
  // Selection and focus go first: a virtual list keeps them by row number, and they would land on
  // whatever entries follow.
  ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  entries_ = std::move(entries);
  if (sort_column_ != Column::Name || !sort_ascending_) sort_rows();  // read_folder's own order otherwise
  // Only the count is set; each row's text and icon are asked later through LVN_GETDISPINFOW.
  ListView_SetItemCountEx(hwnd_, static_cast<int>(entries_.size()), 0);
  if (!entries_.empty()) ListView_EnsureVisible(hwnd_, 0, FALSE);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void FileList::sort_by(Column column, bool ascending) {
  sort_column_ = column;
  sort_ascending_ = ascending;
  sort_rows();
  show_sort_arrow();
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void FileList::sort_rows() {
  // The rows' states go with their entries (a virtual list keeps them by row number).
  std::vector<UINT> states(entries_.size());
  // Read while row i still holds entry i; before attach hwnd_ is null and the rows are only
  // reordered.
  for (std::size_t i = 0; i < states.size() && hwnd_; ++i)
    states[i] = ListView_GetItemState(hwnd_, static_cast<int>(i), LVIS_SELECTED | LVIS_FOCUSED);
  const std::vector<std::size_t> order = sorted_order();
  // Row i takes the states of old row order[i]: old row 5 selected with order[0] == 5 makes new
  // row 0 selected.
  entries_ = in_order(entries_, order);
  if (!hwnd_) return;
  // rearranging_ is true only while the states are moved back onto their rows.
  rearranging_ = true;
  ListView_SetItemState(hwnd_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (std::size_t i = 0; i < order.size(); ++i)
    if (states[order[i]]) ListView_SetItemState(hwnd_, static_cast<int>(i), states[order[i]], LVIS_SELECTED | LVIS_FOCUSED);
  rearranging_ = false;
}

std::vector<std::size_t> FileList::sorted_order() const {
  const std::size_t n = entries_.size();
  const std::vector<std::string> names = name_keys(entries_);
  std::vector<std::wstring> types;
  // Type strings are built only when sorting by type; name keys always, since every column falls
  // back to them.
  if (sort_column_ == Column::Type) {
    types.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const ShellEntry& e = entries_[i];
      // Drives by their kind, folders by the shared folder type, files by the lower-cased type of
      // their extension, without filling the rows.
      types[i] = e.is_drive ? e.type
                 : e.is_directory ? cached_type(L"\\", FILE_ATTRIBUTE_DIRECTORY).type
                                  : lower(cached_type(extension_of(e.label), FILE_ATTRIBUTE_NORMAL).type);
    }
  }
  const auto compare = [&](std::size_t a, std::size_t b) {  // <0, 0, >0 within a group
    const ShellEntry &x = entries_[a], &y = entries_[b];
    int order = 0;
    switch (sort_column_) {
      case Column::Name: break;
      // Three-way: -1, 0, or 1 from the bool.
      case Column::Size: order = x.size < y.size ? -1 : x.size > y.size; break;
      case Column::Type: order = types[a].compare(types[b]); break;
      // CompareFileTime gives -1, 0 or 1.
      case Column::Modified: order = ::CompareFileTime(&x.modified, &y.modified); break;
    }
    // Ties fall to name order, so equal sizes list by name; the direction reverses this too.
    if (order == 0) order = names[a].compare(names[b]);
    return order;
  };
  return folders_first(entries_, [&](std::size_t a, std::size_t b) {
    const int c = compare(a, b);
    // Descending flips the comparison within each group; folders stay first.
    return sort_ascending_ ? c < 0 : c > 0;
  });
}

void FileList::show_sort_arrow() {
  HWND header = ListView_GetHeader(hwnd_);
  const int count = Header_GetItemCount(header);
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, i, &item);
    // Both arrows are cleared, then set on the sort column only; a column's index equals its
    // Column value.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == static_cast<int>(sort_column_)) item.fmt |= sort_ascending_ ? HDF_SORTUP : HDF_SORTDOWN;
    Header_SetItem(header, i, &item);
  }
}

std::vector<std::size_t> FileList::selected() const {
  std::vector<std::size_t> indexes;
  for (int i = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED); i >= 0;
       i = ListView_GetNextItem(hwnd_, i, LVNI_SELECTED))
    if (static_cast<std::size_t>(i) < entries_.size()) indexes.push_back(static_cast<std::size_t>(i));
  return indexes;
}

std::optional<std::size_t> FileList::first_selected() const {
  const int i = ListView_GetNextItem(hwnd_, -1, LVNI_SELECTED);
  if (i < 0 || static_cast<std::size_t>(i) >= entries_.size()) return std::nullopt;
  return static_cast<std::size_t>(i);
}

void FileList::select(std::size_t index) {
  // Adds to the selection without clearing other rows.
  ListView_SetItemState(hwnd_, static_cast<int>(index), LVIS_SELECTED, LVIS_SELECTED);
}

void FileList::focus(std::size_t index) {
  ListView_SetItemState(hwnd_, static_cast<int>(index), LVIS_FOCUSED, LVIS_FOCUSED);
  ListView_EnsureVisible(hwnd_, static_cast<int>(index), FALSE);
}

std::optional<std::size_t> FileList::find(const std::string& name) const {
  // An exact, case-sensitive match of narrow names; the first match is returned.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return std::nullopt;
}

void FileList::fill_row(std::size_t index) {
  ShellEntry& e = entries_[index];
  // A row with an icon index of 0 or more is taken as filled, so each row is asked once; drive
  // rows arrive filled from read_drives.
  if (e.icon >= 0) return;
  if (e.is_directory) {
    const TypeAndIcon& t = cached_type(L"\\", FILE_ATTRIBUTE_DIRECTORY);
    e.type = t.type;
    e.icon = t.icon;
    return;
  }
  const std::wstring extension = extension_of(e.label);
  const TypeAndIcon& t = cached_type(extension, FILE_ATTRIBUTE_NORMAL);
  e.type = t.type;
  e.icon = t.icon;
  // Programs, icons and shortcuts ask the shell about the file itself; if that fails, the
  // extension's icon stays.
  if (has_own_icon(extension)) {
    SHFILEINFOW info{};
    if (::SHGetFileInfoW(platform::codepage::widen_path(e.path).c_str(), 0, &info, sizeof info,
                         SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
      e.icon = info.iIcon;
  }
}

bool FileList::notify(NMHDR& header, LRESULT& result) {
  // Returns true with result set for the notifications handled, false to leave the rest to the
  // window.
  switch (header.code) {
    case LVN_GETDISPINFOW:
      display_info(reinterpret_cast<NMLVDISPINFOW&>(header).item);
      result = 0;
      return true;
    case LVN_COLUMNCLICK:
      column_clicked(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
      result = 0;
      return true;
    case LVN_ODFINDITEMW:  // type-ahead
      result = find_typed(reinterpret_cast<const NMLVFINDITEMW&>(header), entries_.size(),
                          [&](std::size_t i) { return entries_[i].label; });
      return true;
    case NM_CUSTOMDRAW:
      return custom_draw(reinterpret_cast<NMLVCUSTOMDRAW&>(header), result);
  }
  return false;
}

void FileList::display_info(LVITEMW& item) {
  // Rows outside entries_ are ignored.
  if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= entries_.size()) return;
  const std::size_t index = static_cast<std::size_t>(item.iItem);
  fill_row(index);
  const ShellEntry& e = entries_[index];
  if (item.mask & LVIF_IMAGE) item.iImage = e.icon;
  // Column 3 and any higher show the modified time; drives show no time and folders no size. The
  // text is copied into the list's buffer, cut to cchTextMax.
  if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    switch (item.iSubItem) {
      case 0:
        text_ = e.label;
        break;
      case 1:
        text_ = e.is_directory ? std::wstring() : size_text(e.size);
        break;
      case 2:
        text_ = e.type;
        break;
      default:
        text_ = e.is_drive ? std::wstring() : time_text(e.modified);
        break;
    }
    ::lstrcpynW(item.pszText, text_.c_str(), item.cchTextMax);
  }
}

void FileList::column_clicked(int index) {
  // A click on the sorted column flips the direction; any other column starts ascending.
  if (index < 0 || index > static_cast<int>(Column::Modified)) return;
  const auto column = static_cast<Column>(index);
  sort_by(column, column == sort_column_ ? !sort_ascending_ : true);
}

bool FileList::custom_draw(NMLVCUSTOMDRAW& draw, LRESULT& result) {
  // The selection stays plainly visible when the list has no focus: a paler highlight than
  // the focused one, never the button face the list would use on its own.
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
    // Asking for item notifications here brings each row back as CDDS_ITEMPREPAINT.
    result = CDRF_NOTIFYITEMDRAW;
    return true;
  }
  if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return false;
  const int index = static_cast<int>(draw.nmcd.dwItemSpec);
  result = CDRF_DODEFAULT;
  if (::GetFocus() != hwnd_ && ListView_GetItemState(hwnd_, index, LVIS_SELECTED)) {
    // With the selected and focus bits cleared, the list draws the row as a plain one in the
    // colours set below.
    draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
    draw.clrText = ::GetSysColor(COLOR_WINDOWTEXT);
    // 35 parts highlight to 65 window: channels 0 and 255 give (0 × 35 + 255 × 65) / 100 = 165.
    draw.clrTextBk = blend(::GetSysColor(COLOR_HIGHLIGHT), ::GetSysColor(COLOR_WINDOW), 35);
    // CDRF_NEWFONT makes the list use the changed colours for this row.
    result = CDRF_NEWFONT;
  }
  return true;
}

// ---- FolderBox ----

void FolderBox::attach(HWND box, HFONT font, int dpi) {
  hwnd_ = box;
  images_ = system_small_icons();
  // Row height comes from the font before the places are read.
  fit_rows(font, dpi);

  // The places: the user's desktop and documents, where they are folders, then My Computer.
  const std::pair<const KNOWNFOLDERID*, std::string_view> known[] = {{&FOLDERID_Desktop, msg::kDesktop},
                                                                     {&FOLDERID_Documents, msg::kDocuments}};
  for (const auto& [id, caption] : known) {
    PWSTR path = nullptr;
    // A known folder that cannot be found, or is not a directory, is left out of the places.
    const HRESULT found = ::SHGetKnownFolderPath(*id, 0, nullptr, &path);
    const CoTaskText owned_path(path);  // freed whether or not the call succeeded
    if (SUCCEEDED(found) && path) {
      const DWORD attributes = ::GetFileAttributesW(path);
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SHFILEINFOW info{};
        ::SHGetFileInfoW(path, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        places_.push_back(
            {platform::codepage::widen(caption), platform::codepage::narrow(path), 0, info.iIcon});
      }
    }
  }
  // My Computer is always the last place, at indent 0, with no icon unless the shell gives one
  // below.
  Item computer{platform::codepage::widen(load_string(IDS_MAIN_MY_COMPUTER)), kMyComputer, 0, -1};
  LPITEMIDLIST pidl = nullptr;
  if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl)) && pidl) {
    const Pidl owned_pidl(pidl);
    // With SHGFI_PIDL the item list is passed in place of a path.
    SHFILEINFOW info{};
    ::SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info,
                     SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    computer.icon = info.iIcon;
  }
  places_.push_back(std::move(computer));
}

void FolderBox::show(const std::string& folder) {
  // The drives are listed by their letters alone: a folder change asks them nothing.
  items_ = places_;
  std::optional<std::size_t> current;
  // Compared case-insensitively; a place that matches the folder, as the desktop, becomes current,
  // and no drive row is chosen.
  const std::wstring wide = lower(platform::codepage::widen(folder));
  for (std::size_t i = 0; i < items_.size() && !current; ++i)
    if (lower(platform::codepage::widen(items_[i].path)) == wide) current = i;
  // The folder's drive root, as "c:\", for matching against the drive rows.
  const std::wstring drive = wide.size() >= 3 ? wide.substr(0, 3) : std::wstring();
  const auto folder_item = [&] {
    const TypeAndIcon& t = cached_type(L"\\", FILE_ATTRIBUTE_DIRECTORY);
    items_.push_back({platform::codepage::widen(folder), folder, 2, t.icon});
    current = items_.size() - 1;
  };
  for (const std::wstring& root : drive_roots()) {
    items_.push_back({root, platform::codepage::narrow(root), 1, -1, true});
    // The folder's own row, indent 2, comes right after its drive; a drive root selects the drive
    // row itself.
    if (!current && lower(root) == drive) {
      if (is_drive_root(folder))
        current = items_.size() - 1;
      else
        folder_item();
    }
  }
  if (!current) folder_item();  // a folder on no drive of the list
  // Each path reaches here with current set, either by a match or by folder_item.
  current_ = *current;
  ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
  for (const Item& item : items_)
    ::SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
  ::SendMessageW(hwnd_, CB_SETCURSEL, current_, 0);
  ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

std::optional<std::string> FolderBox::chosen() const {
  const LRESULT index = ::SendMessageW(hwnd_, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 with nothing chosen, which returns nullopt.
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return std::nullopt;
  return items_[static_cast<std::size_t>(index)].path;
}

std::string FolderBox::typed() const { return window_text(hwnd_); }

std::optional<std::string> FolderBox::item_named(const std::string& text) const {
  const std::wstring wide = lower(platform::codepage::widen(text));
  // Item texts compared case-insensitively, so typing a drive root or a place caption gives that
  // item's path.
  for (const Item& item : items_)
    if (lower(item.text) == wide) return item.path;
  return std::nullopt;
}

bool FolderBox::has_focus() const {
  HWND focus = ::GetFocus();
  // The combo box's edit field is its child, so focus there counts.
  return focus && (focus == hwnd_ || ::IsChild(hwnd_, focus));
}

void FolderBox::restore_text() {
  // Reselects current_, so the field shows its text in place of what was typed.
  if (current_ < items_.size()) ::SendMessageW(hwnd_, CB_SETCURSEL, current_, 0);
}

void FolderBox::fit_rows(HFONT font, int dpi) {
  TEXTMETRICW metrics{};
  {
    const WindowDC dc(hwnd_);
    HGDIOBJ old = ::SelectObject(dc.get(), font);
    ::GetTextMetricsW(dc.get(), &metrics);
    ::SelectObject(dc.get(), old);
  }
  // Rows as high as the taller of the font and a small icon, plus scaled padding.
  row_height_ = std::max<int>(metrics.tmHeight, ::GetSystemMetrics(SM_CYSMICON)) + scaled(layout::kFolderRowPadding, dpi);
  indent_width_ = scaled(layout::kFolderIndent, dpi);
  constexpr int kRows = 8;  // drop-down rows
  ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Rows as high as the font or a small icon; the field as high as a row.
  ::SendMessageW(hwnd_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), row_height_);
  ::SendMessageW(hwnd_, CB_SETITEMHEIGHT, 0, row_height_);
  // A combo box's window height sets its drop-down: eight rows, the field's row and padding.
  RECT place;
  ::GetWindowRect(hwnd_, &place);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, place.right - place.left, row_height_ * (kRows + 1) + scaled(layout::kFolderListPadding, dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::SendMessageW(hwnd_, CB_SETMINVISIBLE, kRows, 0);
}

void FolderBox::measure(MEASUREITEMSTRUCT& item) const { item.itemHeight = static_cast<UINT>(row_height_); }

void FolderBox::draw(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  ::FillRect(dc, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The background is filled before this check, so an empty field (-1) is still painted.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= items_.size()) return;
  const Item& it = items_[item.itemID];
  const bool in_field = (item.itemState & ODS_COMBOBOXEDIT) != 0;
  // Indentation applies only in the drop-down; the field shows its item flush left.
  int x = item.rcItem.left + layout::kFolderTextInset + (in_field ? 0 : it.indent * indent_width_);
  const int icon_size = ::GetSystemMetrics(SM_CXSMICON);
  // A drive is asked for its icon when its row is first drawn, once for the run.
  const int icon = it.drive ? drive_info(it.text).icon : it.icon;
  if (icon >= 0 && images_) {
    // The icon is centred vertically in the row.
    const int y = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icon_size) / 2;
    ::ImageList_Draw(images_, icon, dc, x, y, ILD_TRANSPARENT);
  }
  x += icon_size + layout::kFolderIconGap;
  RECT text = item.rcItem;
  text.left = x;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
  // The focus rectangle is drawn unless keyboard cues are hidden.
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) ::DrawFocusRect(dc, &item.rcItem);
}

}  // namespace tarvik::app
