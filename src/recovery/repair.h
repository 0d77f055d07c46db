// Finding the damage of an archive that has a recovery file, and repairing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/operation.h"
#include "recovery/recovery_file.h"

namespace tarvik::recovery {

enum class Health {
  Whole,       // every volume as it was made
  Repairable,  // damaged or missing volumes, within what the recovery data rebuild
  Beyond,      // more is lost than the recovery data can rebuild
};

struct VolumeState {
  std::string path;
  bool missing = false;
  bool damaged = false;  // missing, of another size, or bytes that differ
};

struct Examination {
  std::string recovery_file;
  Directory directory;
  bool directory_copy_lost = false;  // one of the two copies is damaged
  Health health = Health::Whole;
  std::vector<VolumeState> volumes;
  std::vector<bool> lost_data;    // per stored block
  std::vector<bool> lost_parity;  // per parity block, in the file's order
  std::uint64_t lost_blocks = 0;  // data and parity
  std::uint32_t worst_stripe = 0;  // the most blocks lost in one stripe
  // How much of the recovery data's capacity the damage leaves, 0..100 (0 when beyond).
  int capacity_left_percent() const;
  bool recovery_file_damaged() const;
  std::vector<std::string> damaged_paths() const;
};

// Reads every volume and the recovery file of the archive whose volume 001 is `first_volume`
// and finds what is lost, block by block (the caption "Проверка: ", the bar over both). throws
// Error with words: no recovery file, one whose directory cannot be read in either copy, one
// made for another archive (volume 001 of another name is no reason: it may have been renamed).
// Aborted work throws AbortedWork.
struct AbortedWork {};
Examination examine(const std::string& first_volume, ops::Operation& op);

// The words of an examination: whole (with the recovery data's amount), repairable (what is
// damaged, how much of the recovery data it takes), or beyond repair (what is lost).
std::string examination_words(const Examination& examination);

// Rebuilds every damaged or missing volume (and a damaged recovery file) byte for byte, each
// checked against its SHA-256 before anything is replaced; the damaged volumes are kept as
// "<volume>.bad". Journalled: a failure or Abort leaves every file as it was. An archive that
// is whole says so and changes nothing (Done); one beyond repair names what is lost (Failed).
// `repaired`, when given, receives the words of a repair that was done.
// Rebuilt blocks are held in memory for as many stripes as `memory` bytes take (at least one).
inline constexpr std::uint64_t kRepairMemory = 32ull << 20;
ops::Outcome repair(const std::string& first_volume, ops::Operation& op,
                    std::string* repaired = nullptr, std::uint64_t memory = kRepairMemory);

}  // namespace tarvik::recovery
