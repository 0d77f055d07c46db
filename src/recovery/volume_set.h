// An archive's volumes as one sequence of bytes: volume 001 (a self-extracting one whole, stub
// included), then 002, 003, ... as named beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tarvik::recovery {

// The volume files of the archive whose volume 001 is `first_volume`, in order: followed by
// their terminators ("D{C": another follows), so volumes of an older, longer set left beside
// it are not taken. throws OsError (a volume that cannot be read), or Error with words when a
// volume has no terminator or the next is missing.
std::vector<std::string> volumes_of(const std::string& first_volume);

// The path of volume `number` (1-based) of the set whose volume 001 is `first_volume`.
std::string volume_path(const std::string& first_volume, int number);

// Reads the sequence by offset. Each volume takes the place of its expected size: a file that is
// shorter or missing reads as zeros where its bytes should be (and says so), one that is
// longer is cut at its expected size.
class VolumeSequence {
 public:
  VolumeSequence(std::vector<std::string> paths, std::vector<std::uint64_t> sizes);
  std::uint64_t size() const { return total_; }
  std::size_t count() const { return paths_.size(); }
  const std::string& path(std::size_t volume) const { return paths_[volume]; }
  std::uint64_t start(std::size_t volume) const { return starts_[volume]; }
  std::uint64_t expected_size(std::size_t volume) const { return sizes_[volume]; }
  // The size of the file there now; nullopt when it is missing.
  std::optional<std::uint64_t> present_size(std::size_t volume) const { return present_[volume]; }
  // The volume holding byte `offset` of the sequence.
  std::size_t volume_at(std::uint64_t offset) const;

  // Fills `buffer` with bytes [offset, offset + n) of the sequence, zeros past its end. True
  // when every byte inside it was there to read. throws OsError on a read error.
  bool read(std::uint64_t offset, unsigned char* buffer, std::size_t n);

 private:
  std::vector<std::string> paths_;
  std::vector<std::uint64_t> sizes_, starts_;
  std::vector<std::optional<std::uint64_t>> present_;
  std::vector<std::unique_ptr<platform::File>> files_;
  std::uint64_t total_ = 0;
};

}  // namespace tarvik::recovery
