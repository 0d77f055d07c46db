// What the front ends browse and list, through the request layer: the browser's model for the
// archive window, and the text table of `tarvik list`.
#pragma once

#include "browse/browser.h"
#include "browse/table.h"

namespace tarvik::requests {

using browse::Browser;
using browse::Row;
using browse::TableRequest;
using browse::TextSink;
using browse::kColumnCaptions;

// `tarvik list`: the table of `request` written to `write` (browse/table.h).
inline ops::Outcome list_table(const TableRequest& request, platform::Ui& ui,
                               const TextSink& write) {
  return browse::write_table(request, ui, write);
}

}  // namespace tarvik::requests
