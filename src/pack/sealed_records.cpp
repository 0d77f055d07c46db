#include "pack/sealed_records.h"

#include <algorithm>

#include "format/encryption.h"
#include "format/messages.h"

namespace tarvik::pack {

SealedRecords::SealedRecords(VolumeWriter& writer, const platform::crypto::Key& key,
                             std::string header)
    : writer_(writer),
      key_(key),
      header_(std::move(header)),
      chunks_([this](const char* data, std::size_t n) { return writer_.write_chunk(data, n); }) {
  segment_.reserve(format::kSegmentBytes);
}

void SealedRecords::write_fields(std::string_view bytes) { add(bytes); }

bool SealedRecords::write_chunk(const char* data, std::size_t n) {
  add(std::string_view(data, n));
  return !stopped_;
}

void SealedRecords::add(std::string_view bytes) {
  while (!bytes.empty() && !stopped_) {
    if (segment_.size() == format::kSegmentBytes) seal(false);  // more comes after it
    const std::size_t take = std::min(bytes.size(), format::kSegmentBytes - segment_.size());
    segment_.insert(segment_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes.remove_prefix(take);
  }
}

void SealedRecords::seal(bool last) {
  if (number_ >= format::kMaxSegments) throw PackFailure(std::string(msg::kRecordsTooLargeToEncrypt));
  const auto* aad = reinterpret_cast<const std::uint8_t*>(header_.data());
  const platform::crypto::Tag tag =
      key_.seal(format::segment_nonce(format::kRecordStreamNumber, number_++, last),
                std::span(aad, header_.size()), segment_);
  stopped_ = !chunks_.add(segment_.data(), segment_.size()) || !chunks_.add(tag.data(), tag.size());
  segment_.clear();
}

bool SealedRecords::finish() {
  if (stopped_) return false;
  seal(true);
  stopped_ = stopped_ || !chunks_.flush();
  return !stopped_;
}

}  // namespace tarvik::pack
