#include "platform/console.h"

#include <atomic>

namespace tarvik::platform::console {

namespace {
std::atomic<HoldHook> g_hold_hook{nullptr};
}  // namespace

void set_hold_hook(HoldHook hook) { g_hold_hook = hook; }

void hold_point(std::string_view item) {
  if (const HoldHook hook = g_hold_hook) hook(item);
}

}  // namespace tarvik::platform::console
