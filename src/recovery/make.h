// Making the recovery file of an archive.
#pragma once

#include <string>

#include "ops/operation.h"

namespace tarvik::recovery {

// Writes NAME.kzr (recovery_file_name) for the archive whose volume 001 is `first_volume`, with
// `percent` of its bytes in parity. The file is journalled as made (one already there is moved
// aside, so a rollback puts it back); the volumes are read, never written. The caption names
// the recovery file, the bar runs over the archive's bytes. Done; Failed with the message shown
// (a volume that cannot be read, a full disk) and op.abort set; Aborted.
// The parity being made is held in memory for as many stripes as `memory` bytes take (at least
// one); the stripes beyond are made in later passes, each reading only its stripes' blocks.
inline constexpr std::uint64_t kRecoveryMemory = 32ull << 20;
ops::Outcome make_recovery_data(const std::string& first_volume, int percent, ops::Operation& op,
                                std::uint64_t memory = kRecoveryMemory);

}  // namespace tarvik::recovery
