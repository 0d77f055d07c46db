#include "unpack/sealed_stream.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "format/encryption.h"
#include "format/messages.h"
#include "format/records.h"

namespace tarvik::unpack {

SealedStream::SealedStream(VolumeChain& chain, platform::crypto::GcmKey& key, std::string header)
    : chain_(chain), key_(key), header_(std::move(header)) {}

bool SealedStream::next_segment() {
  if (last_seen_) return false;
  constexpr std::size_t kWhole = format::kSegmentBytes + format::kAuthTagBytes;
  segment_.resize(kWhole);
  std::size_t got = 0;
  while (got < kWhole && !chain_.exhausted()) got += chain_.read_data(segment_.data() + got, kWhole - got);
  // The last segment is the one the last volume ends with; it holds at least one byte.
  const bool last = chain_.exhausted();
  if (got <= format::kAuthTagBytes || number_ >= format::kMaxSegments)
    throw format::FormatError(std::string(msg::kDataNotAuthentic));
  platform::crypto::Tag tag;
  std::copy_n(segment_.data() + got - tag.size(), tag.size(), tag.begin());
  segment_.resize(got - tag.size());
  const auto* aad = reinterpret_cast<const std::uint8_t*>(header_.data());
  if (!key_.open(format::segment_nonce(format::kRecordStreamNumber, number_, last),
                 std::span(aad, header_.size()), segment_, tag)) {
    segment_.clear();
    used_ = 0;
    throw format::FormatError(std::string(msg::kDataNotAuthentic));
  }
  ++number_;
  used_ = 0;
  last_seen_ = last;
  return true;
}

std::size_t SealedStream::read(void* buffer, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    if (used_ == segment_.size() && !next_segment()) break;
    const std::size_t take = std::min(n - done, segment_.size() - used_);
    std::copy_n(segment_.data() + used_, take, out + done);
    used_ += take;
    done += take;
  }
  position_ += done;
  return done;
}

void SealedStream::seek(std::uint64_t offset) {
  if (offset < position_) throw std::logic_error("SealedStream::seek backwards");
  skip_data(offset - position_);
}

std::size_t SealedStream::read_data(void* buffer, std::size_t max) {
  const std::size_t got = read(buffer, max);
  if (got == 0 && max > 0) throw format::FormatError(std::string(msg::kDataPastLastVolume));
  return got;
}

void SealedStream::skip_data(std::uint64_t count) {
  std::array<std::uint8_t, 16384> scratch;
  while (count > 0) count -= read_data(scratch.data(), static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size())));
}

bool SealedStream::at_end() {
  if (used_ < segment_.size()) return false;
  return last_seen_ || !next_segment();
}

}  // namespace tarvik::unpack
