#include "recovery/volume_set.h"

#include <algorithm>
#include <cstring>

#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"

namespace tarvik::recovery {

std::string volume_path(const std::string& first_volume, int number) {
  if (number == 1) return first_volume;
  return format::join_path(format::folder_part(first_volume),
                           format::next_volume_file_name(format::file_name_part(first_volume), number));
}

std::vector<std::string> volumes_of(const std::string& first_volume) {
  std::vector<std::string> paths;
  for (int number = 1; number <= format::kMaxVolumes; ++number) {
    std::string path = volume_path(first_volume, number);
    if (number > 1 && !platform::fs::is_file(path))
      throw platform::Error(msg::next_volume_missing(path));
    platform::File file(path, platform::File::Mode::Read);
    paths.push_back(path);
    auto terminator = platform::read_from_end(file, format::kTerminatorFromEnd, format::kTerminatorWidth);
    if (terminator == format::kLastTerminator) return paths;
    if (terminator != format::kContinuedTerminator)
      throw platform::Error(msg::damaged_archive(path, msg::kTailNotRecognised));
  }
  throw platform::Error(msg::damaged_archive(first_volume, msg::kTooManyVolumesInChain));
}

VolumeSequence::VolumeSequence(std::vector<std::string> paths, std::vector<std::uint64_t> sizes)
    : paths_(std::move(paths)), sizes_(std::move(sizes)) {
  for (std::size_t v = 0; v < paths_.size(); ++v) {
    starts_.push_back(total_);
    total_ += sizes_[v];
    std::unique_ptr<platform::File> file;
    std::optional<std::uint64_t> present;
    if (platform::fs::is_file(paths_[v])) {
      file = std::make_unique<platform::File>(paths_[v], platform::File::Mode::Read);
      present = file->size();
    }
    files_.push_back(std::move(file));
    present_.push_back(present);
  }
}

std::size_t VolumeSequence::volume_at(std::uint64_t offset) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(it - starts_.begin()) - 1;
}

bool VolumeSequence::read(std::uint64_t offset, unsigned char* buffer, std::size_t n) {
  bool whole = true;
  while (n > 0) {
    if (offset >= total_) {
      std::memset(buffer, 0, n);
      return whole;
    }
    const std::size_t v = volume_at(offset);
    const std::uint64_t within = offset - starts_[v];
    const std::size_t here = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizes_[v] - within));
    std::size_t got = 0;
    if (files_[v] && *present_[v] > within) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(here, *present_[v] - within));
      files_[v]->seek(within);
      while (got < want) {
        const std::size_t r = files_[v]->read(buffer + got, want - got);
        if (r == 0) break;
        got += r;
      }
    }
    if (got < here) {
      std::memset(buffer + got, 0, here - got);
      whole = false;
    }
    buffer += here;
    offset += here;
    n -= here;
  }
  return whole;
}

}  // namespace tarvik::recovery
