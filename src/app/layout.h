// The layouts of the windows in pixels at 96 dots per inch (dpi.h scales them), in one place:
// the client area each window is drawn to (its template gives every control's place within
// it), the starting widths of list columns, and the margins the owner-drawn rows keep around
// their icon and text.
#pragma once

#include <windows.h>

namespace tarvik::app::layout {

inline constexpr SIZE kMainClient{807, 504};
inline constexpr SIZE kBrowserClient{640, 486};
inline constexpr SIZE kBarClient{286, 84};

// The main window: the status bar's panels (the last runs to the edge) and the file list's
// columns (name, size, type, modified).
inline constexpr int kStatusPanels[] = {300, 200, 200};
inline constexpr int kFileColumns[] = {226, 78, 112, 106};

// The browser's columns: the name takes what the others leave (about 200), each other one as
// wide as its title and its cells need; a header keeps this margin around its title, a cell
// around its text (fit_columns).
inline constexpr int kBrowserNameColumn = 200;
inline constexpr int kBrowserColumn = 60;
inline constexpr int kColumnTitleMargin = 24;
inline constexpr int kColumnCellMargin = 16;

// The folder box: a row is as high as its font or a small icon and this much more; a level of
// the tree indents this far; the open list adds this to its rows.
inline constexpr int kFolderRowPadding = 4;
inline constexpr int kFolderIndent = 12;
inline constexpr int kFolderListPadding = 8;
// Device pixels, unscaled, as the small icon beside them is: from the row's left edge to the
// icon, and from the icon to the text.
inline constexpr int kFolderTextInset = 2;
inline constexpr int kFolderIconGap = 4;

}  // namespace tarvik::app::layout
