// On Windows the registry in memory and the system's: the two must behave alike.
#include "platform/memory_registry.h"
#include "../registry_under_test.h"

namespace tarvik::test {
namespace {

// The system's registry, borrowed (it lives for the whole program).
class Borrowed final : public platform::registry::Registry {
 public:
  std::unique_ptr<platform::registry::Key> open(platform::registry::Root root,
                                                std::string_view path,
                                                platform::registry::Open how) override {
    return platform::registry::system_registry().open(root, path, how);
  }
  bool exists(platform::registry::Root root, std::string_view path) override {
    return platform::registry::system_registry().exists(root, path);
  }
  void delete_tree(platform::registry::Root root, std::string_view path) override {
    platform::registry::system_registry().delete_tree(root, path);
  }
};

}  // namespace

std::vector<RegistryUnderTest> registries_under_test() {
  return {{"Memory", [] { return std::make_unique<platform::registry::MemoryRegistry>(); }},
          {"System", [] { return std::make_unique<Borrowed>(); }}};
}

}  // namespace tarvik::test
