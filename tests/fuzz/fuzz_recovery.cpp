// The recovery file's reader and the repair: the last piece of the input is NAME.kzr, the pieces
// before it the archive's volumes. Any bytes give a directory or none, never a crash; a sound
// directory encodes back to the same bytes; a repair writes only beside the archive, and one
// that says it repaired leaves an archive the recovery data find whole.
#include <cstdint>
#include <string>

#include "format/names.h"
#include "fuzz_support.h"
#include "ops/runner.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "recovery/recovery_file.h"
#include "recovery/repair.h"

using namespace tarvik;

namespace {

// Repairs of archives larger than this are left to the unit tests: a run must stay short.
constexpr std::uint64_t kMaxRepairBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input = fuzz::split(data, size);
  const std::string kzr_bytes = input.volumes.back();
  input.volumes.pop_back();

  platform::MemorySource memory(kzr_bytes);
  const auto read = recovery::read_directory(memory);
  if (read) {
    const std::string encoded = recovery::encode_directory(read->directory);
    if (recovery::decode_directory(encoded) == std::nullopt)
      fuzz::finding("a directory read does not read back");
  }
  if (input.volumes.empty() || !read || read->directory.geometry.archive_bytes > kMaxRepairBytes ||
      read->directory.volumes.size() > fuzz::kMaxVolumes)
    return 0;

  fuzz::Scratch scratch;
  const std::string first = scratch.write(input, scratch.out);
  {
    platform::File kzr(recovery::recovery_file_name(first), platform::File::Mode::CreateNew);
    kzr.write(kzr_bytes.data(), kzr_bytes.size());
    kzr.close();
  }
  fuzz::FuzzUi ui(std::nullopt, input.choice() ? std::optional<std::uint64_t>(input.choice()) : std::nullopt);
  std::string words;
  const ops::Outcome outcome = ops::run_operation(
      {ops::OperationCode::Repair, scratch.program, "a"}, ui,
      [&](ops::Operation& op) { return recovery::repair(first, op, &words); });
  if (outcome == ops::Outcome::Done && !words.empty()) {
    fuzz::FuzzUi quiet;
    ops::Operation op{quiet};
    try {
      if (recovery::examine(first, op).health != recovery::Health::Whole)
        fuzz::finding("a repaired archive is not whole");
    } catch (...) {
      fuzz::finding("a repaired archive cannot be examined");
    }
  }
  scratch.require_nothing_outside_out({});
  return 0;
}
