// The records of an archive whose names are hidden: everything after the header (the source
// folder, every record with its data, the end tag) goes into one stream, cut into segments of
// 64 KiB, each encrypted and authenticated as a message of its own (format/encryption.h), and
// written to the volumes in chunks of 1024 bytes by the splitting rule of compressed data. A
// full segment is sealed only once a byte after it comes, so the last one is always marked.
#pragma once

#include <string>
#include <vector>

#include "format/layout.h"
#include "pack/volume_writer.h"
#include "platform/crypto.h"

namespace tarvik::pack {

class SealedRecords final : public RecordSink {
 public:
  // `header`: the header as stored, the additional data of every segment. throws
  // crypto::CryptoError.
  SealedRecords(VolumeWriter& writer, const platform::crypto::Key& key, std::string header);

  void write_fields(std::string_view bytes) override;
  bool write_chunk(const char* data, std::size_t n) override;
  // Seals the last segment and writes what is left. false when the volume limit stopped the
  // stream (the message has been shown), here or before.
  bool finish();

 private:
  void add(std::string_view bytes);
  void seal(bool last);

  VolumeWriter& writer_;
  platform::crypto::GcmKey key_;
  std::string header_;
  std::vector<std::uint8_t> segment_;
  ChunkGatherer chunks_;
  std::uint32_t number_ = 0;
  bool stopped_ = false;
};

}  // namespace tarvik::pack
