/*
 * Scales the program's windows to the dots of their monitor. The dots of a window come from
 * GetDpiForWindow when the system has it, else from the screen. fitting_dpi and fit_dialog fit a
 * layout into the work area. fit_dialog and rescale_children both walk the dialog's own controls
 * with rescale_child, which scales each control's edges by to/from: fit_dialog scales from the
 * template's size in pixels to the target client size, and rescale_children from the old dots to
 * the new. fit_columns measures column titles and sample texts with the list's current font, so
 * the font must be set before it is called.
 */
#include "app/dpi.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/layout.h"

namespace tarvik::app {

namespace {

// GetDpiForWindow exists from Windows 10 (1607) on: looked up, so that older systems still run
// the program with the system's dots.
using DpiForWindow = UINT(WINAPI*)(HWND);

DpiForWindow dpi_for_window() {
  // A function-local static is looked up once, on the first call, and C++ initialises it safely
  // across threads; it is nullptr where user32 lacks the export.
  static const DpiForWindow call = [] {
    HMODULE user = ::GetModuleHandleW(L"user32.dll");
    return user ? reinterpret_cast<DpiForWindow>(
                      reinterpret_cast<void*>(::GetProcAddress(user, "GetDpiForWindow")))
                : nullptr;
  }();
  return call;
}

int system_dpi() {
  const WindowDC screen(nullptr);
  // Falls back to 96 when no screen context is had or the device reports zero or less, so callers
  // never divide by zero.
  const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : kDesignDpi;
  return dpi > 0 ? dpi : kDesignDpi;
}

// Every control of `parent` scaled by to/from, across and down apart.
struct Rescale {
  HWND parent;
  SIZE from;
  SIZE to;
  HFONT font;
};

BOOL CALLBACK rescale_child(HWND child, LPARAM lparam) {
  const auto& r = *reinterpret_cast<const Rescale*>(lparam);
  // EnumChildWindows also visits grandchildren, such as a list view's header; scaling those
  // against the dialog would move them twice or against the wrong parent.
  if (::GetParent(child) != r.parent) return TRUE;  // only the window's own controls
  // Edges are scaled rather than widths, so controls that touch keep touching: left 10, right 110
  // from 96 to 144 gives 15 and 165, a width of 150.
  const auto sx = [&](LONG v) { return ::MulDiv(v, r.to.cx, r.from.cx); };
  const auto sy = [&](LONG v) { return ::MulDiv(v, r.to.cy, r.from.cy); };
  wchar_t cls[32] = {};
  ::GetClassNameW(child, cls, static_cast<int>(std::size(cls)));
  RECT place;
  ::GetWindowRect(child, &place);
  ::MapWindowPoints(nullptr, r.parent, reinterpret_cast<POINT*>(&place), 2);
  // The font goes in before the combo box heights are read, so CB_GETITEMHEIGHT answers in the new
  // font.
  if (r.font) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(r.font), FALSE);
  int height = sy(place.bottom) - sy(place.top);
  if (::lstrcmpiW(cls, WC_COMBOBOXW) == 0) {
    // A combo box's height is that of its field and its open list: the field sizes itself to
    // the font, the list holds its rows (ten at most) in the font's item height.
    const auto field = static_cast<int>(::SendMessageW(child, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    const auto row = static_cast<int>(::SendMessageW(child, CB_GETITEMHEIGHT, 0, 0));
    // An empty combo box still counts one row, and a long one at most ten; e.g. field 20, row 16,
    // 3 items gives 20 + 8 + 48 + 2 = 78.
    const auto rows = std::clamp(static_cast<int>(::SendMessageW(child, CB_GETCOUNT, 0, 0)), 1, 10);
    height = field + 8 + rows * row + 2;
  }
  ::SetWindowPos(child, nullptr, sx(place.left), sy(place.top), sx(place.right) - sx(place.left), height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // Columns scale by the across ratio only, so they stay in proportion to the list's new width.
  if (::lstrcmpiW(cls, WC_LISTVIEWW) == 0) {
    HWND header = ListView_GetHeader(child);
    const int columns = header ? Header_GetItemCount(header) : 0;
    for (int i = 0; i < columns; ++i)
      ListView_SetColumnWidth(child, i, sx(ListView_GetColumnWidth(child, i)));
  }
  return TRUE;
}

// The client area a dialog template asks for, in its dialog units (DLGTEMPLATEEX or DLGTEMPLATE);
// empty where the template cannot be read.
RECT template_client(int template_id) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(template_id), RT_DIALOG);
  HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
  const auto* words = loaded ? static_cast<const WORD*>(::LockResource(loaded)) : nullptr;
  // Nothing short of a DLGTEMPLATE is read, and the empty RECT sends fit_dialog to GetClientRect.
  if (!words || ::SizeofResource(module, found) < sizeof(DLGTEMPLATE)) return RECT{};
  if (words[0] == 1 && words[1] == 0xFFFF) {  // DLGTEMPLATEEX: version, signature, help id, ex style, style, count, x, y, cx, cy
    // In DLGTEMPLATEEX the fields before cx take 2+2+4+4+4+2+2+2 = 22 bytes, so cx and cy are the
    // two shorts there.
    const auto* size = reinterpret_cast<const short*>(reinterpret_cast<const BYTE*>(words) + 22);
    return RECT{0, 0, size[0], size[1]};
  }
  const auto* plain = reinterpret_cast<const DLGTEMPLATE*>(words);
  return RECT{0, 0, plain->cx, plain->cy};
}

}  // namespace

int window_dpi(HWND hwnd) {
  if (auto call = dpi_for_window(); call && hwnd) {
    // A zero from the call, or a null window, falls through to the screen's dots.
    if (const UINT dpi = call(hwnd)) return static_cast<int>(dpi);
  }
  return system_dpi();
}

RECT work_area(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // If the monitor cannot be asked, the whole primary screen is the start, and SPI_GETWORKAREA
  // overwrites it where it succeeds.
  if (::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info)) return info.rcWork;
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

int fitting_dpi(SIZE client, DWORD style, DWORD ex_style, bool menu, const RECT& work, int dpi) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, style, menu, ex_style);
  const LONG room_x = (work.right - work.left) - (frame.right - frame.left);
  const LONG room_y = (work.bottom - work.top) - (frame.bottom - frame.top);
  int fit = dpi;
  // E.g. client 640 x 486 at 144 dots with 700 pixels of height room: 729 > 700, so fit =
  // MulDiv(700, 96, 486) = 138. The height check uses the width's result, so the smaller of the
  // two wins.
  if (scaled(client.cx, fit) > room_x) fit = ::MulDiv(room_x, kDesignDpi, client.cx);
  if (scaled(client.cy, fit) > room_y) fit = ::MulDiv(room_y, kDesignDpi, client.cy);
  // The upper bound is max(dpi, 96), so a dpi below 96 yields 96, and a work area too small for 96
  // still yields 96.
  return std::clamp(fit, kDesignDpi, std::max(dpi, kDesignDpi));
}

void set_font_of_controls(HWND window, HFONT font) {
  for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

Font message_font(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return Font();
  // The system gives its font at the system's dots.
  metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, dpi, system_dpi());
  return Font(::CreateFontIndirectW(&metrics.lfMessageFont));
}

void rescale_children(HWND parent, int old_dpi, int new_dpi, HFONT font) {
  // Guards the divisions in rescale_child against zero.
  if (old_dpi <= 0 || new_dpi <= 0) return;
  Rescale r{parent, {old_dpi, old_dpi}, {new_dpi, new_dpi}, font};
  ::EnumChildWindows(parent, &rescale_child, reinterpret_cast<LPARAM>(&r));
  ::InvalidateRect(parent, nullptr, TRUE);
}

void fit_dialog(HWND dialog, int template_id, SIZE design, int dpi, const RECT& work) {
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE));
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, style, ::GetMenu(dialog) != nullptr, ex_style);
  // Each side is the scaled design size, or the work area less the frame where that is smaller.
  const SIZE target{std::min<LONG>(scaled(design.cx, dpi), (work.right - work.left) - (frame.right - frame.left)),
                    std::min<LONG>(scaled(design.cy, dpi), (work.bottom - work.top) - (frame.bottom - frame.top))};
  RECT client = template_client(template_id);
  // MapDialogRect turns dialog units into pixels through the dialog's font. The lower bound of 1
  // below keeps MulDiv from dividing by zero.
  if (!::MapDialogRect(dialog, &client) || client.right <= 0 || client.bottom <= 0) ::GetClientRect(dialog, &client);
  // A null font leaves the controls' fonts as they are.
  Rescale r{dialog, {std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1)}, target, nullptr};
  ::EnumChildWindows(dialog, &rescale_child, reinterpret_cast<LPARAM>(&r));
  ::SetWindowPos(dialog, nullptr, 0, 0, target.cx + (frame.right - frame.left),
                 target.cy + (frame.bottom - frame.top), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {
// The width of a vertical scroll bar at `dpi` (the system gives it at its own dots).
int scroll_bar_width(int dpi) {
  HDC screen = ::GetDC(nullptr);
  const int system_dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : kDesignDpi;
  if (screen) ::ReleaseDC(nullptr, screen);
  return ::MulDiv(::GetSystemMetrics(SM_CXVSCROLL), dpi, system_dpi > 0 ? system_dpi : kDesignDpi);
}
}  // namespace

void fit_columns(HWND list, std::initializer_list<ColumnNeed> needs, int gives_way, int dpi) {
  std::vector<int> widths, least;
  for (const ColumnNeed& need : needs) {
    wchar_t title[128] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = static_cast<int>(std::size(title));
    ListView_GetColumn(list, static_cast<int>(widths.size()), &column);
    // The title's width is also the least width the column that gives way can take.
    const int title_width = ListView_GetStringWidth(list, title) + scaled(layout::kColumnTitleMargin, dpi);
    int width = std::max(scaled(need.design, dpi), title_width);
    for (const wchar_t* sample : need.samples)
      width = std::max(width, ListView_GetStringWidth(list, sample) + scaled(layout::kColumnCellMargin, dpi));
    widths.push_back(width);
    least.push_back(title_width);
  }
  RECT client{};
  ::GetClientRect(list, &client);
  const int room = client.right - scroll_bar_width(dpi);
  int others = 0;
  for (std::size_t i = 0; i < widths.size(); ++i)
    if (static_cast<int>(i) != gives_way) others += widths[i];
  // A negative gives_way becomes a huge size_t, so no column takes the rest.
  const auto way = static_cast<std::size_t>(gives_way);
  // E.g. room 600, other columns 400: the column gets 200. With others at 560 it would get 40, so
  // its title width of, say, 80 is used instead.
  if (way < widths.size()) widths[way] = std::max(least[way], room - others);
  for (std::size_t i = 0; i < widths.size(); ++i)
    ListView_SetColumnWidth(list, static_cast<int>(i), widths[i]);
}

}  // namespace tarvik::app
