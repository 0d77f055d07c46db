// Names of registry keys as a person reads them.
#include "platform/registry.h"

namespace tarvik::platform::registry {

std::string_view root_name(Root root) {
  switch (root) {
    case Root::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Root::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Root::CurrentUser: break;
  }
  return "HKEY_CURRENT_USER";
}

std::string full_name(Root root, std::string_view path) {
  std::string name(root_name(root));
  if (!path.empty()) {
    name += '\\';
    name += path;
  }
  return name;
}

}  // namespace tarvik::platform::registry
