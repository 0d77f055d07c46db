// The recovery file NAME.kzr beside an archive (docs/recovery-format.md): the archive's volumes
// taken as one sequence of bytes, cut into blocks; Reed-Solomon parity blocks over stripes of
// those blocks, and the directory that says how to use them (the volumes' sizes and SHA-256,
// every block's CRC-32). The archive's own bytes are never touched by it.
//
//   directory | parity blocks | directory again | trailer
//
// The directory is written twice and carries its own CRC-32; the trailer at the very end says
// where the second copy begins, so either copy alone is enough.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"
#include "platform/stream.h"

namespace tarvik::recovery {

// The amounts of recovery data a user may choose, in per cent of the archive's bytes.
inline constexpr int kRecoveryPercents[] = {5, 10, 20};
inline constexpr int kMaxRecoveryPercent = 50;

// How the sequence is cut and coded. Block i (0-based) of the sequence holds bytes
// [i*B, (i+1)*B), zeros past the end; it belongs to stripe i mod S at position i / S. Each
// stripe has k data blocks and m parity blocks (k + m <= 255, GF(2^8) Cauchy code), so any m
// lost blocks of one stripe are rebuilt. A burst of up to m*S blocks costs each stripe at most
// m blocks.
struct Geometry {
  std::uint32_t block_size = 0;     // B, a multiple of 64
  std::uint64_t archive_bytes = 0;  // L, the sum of the volume sizes
  std::uint32_t stripes = 0;        // S
  std::uint32_t data_blocks = 0;    // k per stripe
  std::uint32_t parity_blocks = 0;  // m per stripe

  // Blocks that hold archive bytes: ceil(L / B). Blocks from there to S*k are zeros.
  std::uint64_t stored_blocks() const { return (archive_bytes + block_size - 1) / block_size; }
  std::uint64_t parity_count() const { return std::uint64_t{stripes} * parity_blocks; }
  std::uint64_t parity_bytes() const { return parity_count() * block_size; }
  // Where parity block p of stripe s lies among the parity blocks: row by row, so that a burst
  // in the recovery file too costs each stripe few blocks.
  std::uint64_t parity_index(std::uint32_t stripe, std::uint32_t p) const {
    return std::uint64_t{p} * stripes + stripe;
  }
};

// The geometry for `archive_bytes` (at least 1) with `percent` (1..kMaxRecoveryPercent) of
// recovery data: blocks of at least 512 bytes, about 16384 of them, stripes as long as the
// code allows.
Geometry plan(std::uint64_t archive_bytes, int percent);

struct VolumeRecord {
  std::uint64_t size = 0;
  platform::crypto::Digest sha256{};
};

struct Directory {
  int percent = 0;  // as chosen (the geometry is what counts)
  Geometry geometry;
  std::string first_volume_name;  // file name of volume 001 when the data were made (UTF-8)
  std::vector<VolumeRecord> volumes;
  std::vector<std::uint32_t> block_crcs;   // stored_blocks() of them, CRC-32 (zlib's)
  std::vector<std::uint32_t> parity_crcs;  // parity_count(), in the order of the file
};

// The bytes of a directory (its CRC-32 last); its size is directory_bytes().
std::string encode_directory(const Directory& directory);
std::uint64_t directory_bytes(const Directory& directory);
// The directory those bytes hold; nullopt when they are no sound directory (a wrong mark or
// version, a CRC that does not hold, a field out of range, sizes that do not add up). Never
// throws on any bytes.
std::optional<Directory> decode_directory(std::string_view bytes);

// The trailer: where the second copy of the directory begins.
inline constexpr std::size_t kTrailerBytes = 16;
std::string encode_trailer(std::uint64_t directory_bytes);
std::optional<std::uint64_t> decode_trailer(std::string_view bytes);

// Where the parity blocks begin in the file, and its whole size.
inline std::uint64_t parity_offset(const Directory& d) { return directory_bytes(d); }
inline std::uint64_t recovery_file_bytes(const Directory& d) {
  return 2 * directory_bytes(d) + d.geometry.parity_bytes() + kTrailerBytes;
}

// What a recovery file gives: its directory from the first sound copy, and which copies were
// sound. nullopt when neither is.
struct ReadDirectory {
  Directory directory;
  bool first_copy_sound = false;
  bool second_copy_sound = false;
};
std::optional<ReadDirectory> read_directory(platform::ByteSource& file);

// The recovery file of the archive whose volume 001 is `first_volume`: NAME.kzr beside it, NAME
// being the file name without ".kzv"/".exe" and without ".001" of a volume set.
std::string recovery_file_name(std::string_view first_volume);

}  // namespace tarvik::recovery
