// Another program's archive (any bytes: libarchive decides what they are) through the whole
// extraction under the runner, with its journal and rollback, into a scratch folder: no crash,
// nothing outside the target, no journal left, and an aborted run (at a pump the input's last
// byte chooses) leaves the target as it was. The listing walk and the test run over the same
// bytes.
#include <cstdint>

#include "fuzz_support.h"
#include "ops/runner.h"
#include "platform/file.h"
#include "unpack/extract.h"
#include "unpack/foreign.h"

using namespace tarvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned abort_at = data[size - 1] % 32;
  fuzz::Scratch scratch;
  const std::string archive = scratch.arch + "\\a.zip";
  {
    platform::File file(archive, platform::File::Mode::CreateNew);
    file.write(data, size - 1);
    file.close();
  }
  const auto before = scratch.tree();
  std::map<std::string, std::string> arch_before;
  for (const auto& [name, bytes] : before)
    if (name.starts_with("arch/")) arch_before[name] = bytes;

  fuzz::FuzzUi quiet{std::string("tajna123")};
  std::uint64_t listed = 0;
  unpack::Raspakovka1(archive, quiet, [&](const unpack::ListedEntry&) { ++listed; });
  {
    ops::Operation op{quiet};
    unpack::test_archive(archive, op);
  }

  fuzz::FuzzUi ui{std::string("tajna123"),
                  abort_at == 0 ? std::nullopt : std::optional<std::uint64_t>(abort_at)};
  if (!unpack::check_before_extract(archive, ui)) return 0;
  const ops::Outcome outcome =
      ops::run_operation({ops::OperationCode::UnpackFromWindow, scratch.program, "a.zip"}, ui,
                         [&](ops::Operation& op) {
                           return unpack::Raspakovka({archive, scratch.out}, op);
                         });
  unpack::forget_foreign_passwords();
  scratch.require_nothing_outside_out(arch_before);
  for (const auto& [name, bytes] : scratch.tree()) {
    if (name.starts_with("program/")) fuzz::finding("the journal stayed: " + name);
    if (outcome == ops::Outcome::Aborted && name.starts_with("out/"))
      fuzz::finding("an aborted run left " + name);
  }
  return 0;
}
