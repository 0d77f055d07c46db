// Dots per inch, the one way every window of the program scales its layout. Layouts are drawn
// in pixels at 96 dots per inch and scaled to the dots of the monitor their window is on (the
// program is per-monitor aware: a window moved to a monitor of other dots is laid out again).
#pragma once

#include <windows.h>

#include <initializer_list>

#include "app/handles.h"

namespace tarvik::app {

inline constexpr int kDesignDpi = 96;

// `pixels` of a 96-dot layout at `dpi`.
inline int scaled(int pixels, int dpi) { return ::MulDiv(pixels, dpi, kDesignDpi); }

// The dots per inch of the monitor `hwnd` is on, as the system tells this program (the
// system's own dots where it knows nothing per monitor).
int window_dpi(HWND hwnd);

// The work area (the screen less the task bar) of the monitor that holds most of `hwnd`.
RECT work_area(HWND hwnd);

// The dots at which a window of `style`/`ex_style` (with a menu bar when `menu`) whose client
// area is `client` at 96 dots fits into `work`: `dpi`, or fewer when the window would be larger
// than the work area at `dpi`. Never fewer than 96.
int fitting_dpi(SIZE client, DWORD style, DWORD ex_style, bool menu, const RECT& work, int dpi);

// The system's message font at `dpi`.
Font message_font(int dpi);
// Gives every control of `window` `font` (every window of the program has the message font).
void set_font_of_controls(HWND window, HFONT font);

// A dialog made from the template `template_id`, laid out in pixels: every control scaled with the
// client area so that the client is `design` pixels at `dpi` (a template's dialog units follow its
// font, not the dots), or smaller where the window would not fit into `work`. The window keeps its
// place. The scale is taken from the template's own size, not from the window the system made of
// it, which it may have cut to the screen.
void fit_dialog(HWND dialog, int template_id, SIZE design, int dpi, const RECT& work);

// For WM_DPICHANGED of a window laid out already: every control of `parent` keeps its place and
// size relative to the client area, scaled by new/old, and takes `font`; the columns of list
// views scale too. The window's own rectangle is the caller's.
void rescale_children(HWND parent, int old_dpi, int new_dpi, HFONT font);

// What one column of a report list needs: its title with a header's margin, and the widest of
// `samples` (texts its cells may hold) with a cell's. `design`: its width in a 96-dot layout.
struct ColumnNeed {
  int design = 0;
  std::initializer_list<const wchar_t*> samples = {};
};
// Sets the widths of the columns of `list` (its font and titles set) at `dpi`: each as wide as
// its design and what it needs; then the column `gives_way` takes what is left of the list's
// width (a vertical scroll bar kept in mind): narrower where the others would not fit beside
// it, wider where there is room, never narrower than its title. Nothing is cut, no horizontal
// scroll bar comes.
void fit_columns(HWND list, std::initializer_list<ColumnNeed> needs, int gives_way, int dpi);

}  // namespace tarvik::app
