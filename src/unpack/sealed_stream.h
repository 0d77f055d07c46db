// The records of an archive whose names are hidden: every volume's data region, taken in order,
// is one stream of segments (format/encryption.h), each read whole and authenticated before a
// byte of it is handed on. What comes out is the source folder's length and text, then the
// records exactly as a plain archive holds them, then the end tag "E". A segment that does not
// authenticate, one out of its place, or a stream cut short (its last segment not marked as
// last) is damage: FormatError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto.h"
#include "platform/stream.h"
#include "unpack/volume_chain.h"

namespace tarvik::unpack {

class SealedStream final : public platform::ByteSource, public DataSource {
 public:
  // `header`: the header as stored, the additional data of every segment.
  SealedStream(VolumeChain& chain, platform::crypto::GcmKey& key, std::string header);

  // ByteSource, for the record fields: fewer bytes only at the end of the stream.
  std::size_t read(void* buffer, std::size_t n) override;
  void seek(std::uint64_t offset) override;  // forward only
  std::uint64_t tell() const override { return position_; }
  std::uint64_t size() const override { return ~std::uint64_t{0}; }

  // DataSource, for the entries' data.
  std::size_t read_data(void* buffer, std::size_t max) override;
  void skip_data(std::uint64_t count) override;

  // True once the last segment has been read and handed on whole.
  bool at_end();

 private:
  // Reads and opens the next segment; false when the one before was the last.
  bool next_segment();

  VolumeChain& chain_;
  platform::crypto::GcmKey& key_;
  std::string header_;
  std::vector<std::uint8_t> segment_;
  std::size_t used_ = 0;
  std::uint32_t number_ = 0;  // of the next segment
  bool last_seen_ = false;
  std::uint64_t position_ = 0;
};

}  // namespace tarvik::unpack
