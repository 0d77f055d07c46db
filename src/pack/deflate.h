// MainZlib, packing side: the compressed bytes of one file wait in a bounded memory buffer that
// spills to a temporary file beside the archive, because the compressed size precedes the data
// in the record. The compression itself is pack/parallel_deflate.h's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ops/journal.h"
#include "pack/volume_writer.h"
#include "platform/crypto.h"
#include "platform/file.h"

namespace tarvik::pack {

// Compressed bytes of one file: memory up to a bound, the rest in a spill file, a work file of
// the run named "<stem>.tzs" (or "<stem>~N.tzs" when that is taken), made when first needed,
// readable by its owner alone.
//
// Sealed (for an encrypted archive), no byte of the stream reaches the disk as it is: the
// spill is cut into blocks of 256 KiB, each encrypted and authenticated (AES-256-GCM) under a
// random key that lives in this object's memory alone, with the block's number, never reused
// under that key, as its nonce; a block read back whose tag does not hold fails the run.
class SpillBuffer {
 public:
  SpillBuffer(ops::RollbackJournal* journal, std::string stem, std::size_t memory_limit,
              bool sealed = false);
  ~SpillBuffer();  // deletes the spill file
  SpillBuffer(const SpillBuffer&) = delete;
  SpillBuffer& operator=(const SpillBuffer&) = delete;

  void clear();
  void append(const char* data, std::size_t n);  // throws PackFailure
  std::uint64_t size() const { return size_; }
  // Calls sink(data, n) for consecutive chunks of at most `chunk` bytes; stops when it
  // returns false. throws PackFailure.
  bool for_each_chunk(std::size_t chunk,
                      const std::function<bool(const char*, std::size_t)>& sink);

 private:
  platform::File& spill();
  void write_spill(std::uint64_t offset, const void* data, std::size_t n);
  void seal_block();
  bool for_each_sealed_chunk(std::size_t chunk,
                             const std::function<bool(const char*, std::size_t)>& sink);
  ops::RollbackJournal* journal_;
  std::string stem_;
  std::size_t memory_limit_;
  std::vector<char> memory_;
  std::unique_ptr<ops::WorkFile> spill_;
  std::uint64_t spilled_ = 0;  // bytes of the stream in the spill (sealed: with the block in hand)
  std::uint64_t size_ = 0;
  // Sealed only: the key, the number of the next block, the first block of this stream, and
  // the plain bytes of the block being filled.
  std::unique_ptr<platform::crypto::GcmKey> key_;
  std::uint64_t next_block_ = 0;
  std::uint64_t first_block_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace tarvik::pack
