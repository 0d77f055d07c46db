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
ops::Outcome make_recovery_data(const std::string& first_volume, int percent, ops::Operation& op);

}  // namespace tarvik::recovery
