#include "recovery/recovery_file.h"

#include <algorithm>
#include <array>

#include "format/crc.h"
#include "format/names.h"

namespace tarvik::recovery {

namespace {

constexpr std::string_view kDirectoryMark = "KZR\x1a";
constexpr std::string_view kTrailerMark = "KZR-TAIL";
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeadBytes = 36;  // the fixed fields before the first volume's name
constexpr std::uint32_t kMinBlock = 512;
constexpr std::uint32_t kBlockAlign = 64;
constexpr std::uint64_t kTargetBlocks = 16384;
constexpr std::uint32_t kMaxBlock = 1u << 30;
constexpr std::uint32_t kMaxCodeRows = 255;  // k + m: the Cauchy matrix over GF(2^8)
constexpr std::size_t kMaxNameBytes = 1024;
constexpr std::size_t kMaxVolumes = 999;
constexpr std::uint64_t kMaxDirectoryBytes = 64ull << 20;

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A cursor over the directory's bytes; every read is bounded, a short read makes it fail.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t le(int n) {
    if (!ok_ || bytes_.size() - pos_ < static_cast<std::size_t>(n)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < n; ++i)
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
    pos_ += n;
    return value;
  }
  std::string_view take(std::size_t n) {
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    auto part = bytes_.substr(pos_, n);
    pos_ += n;
    return part;
  }
  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::uint32_t crc_of(std::string_view bytes) {
  format::Crc32 crc;
  crc.update(bytes);
  return crc.value();
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The most data blocks a stripe may have with `percent` of parity beside them.
std::uint32_t max_data_blocks(int percent) {
  std::uint32_t k = kMaxCodeRows - 1;
  while (k > 1 && k + ceil_div(std::uint64_t{k} * percent, 100) > kMaxCodeRows) --k;
  return k;
}

// Whether the geometry is one this reader can use: every product in range, the stripes just
// covering the stored blocks.
bool sound(const Geometry& g) {
  if (g.block_size < kBlockAlign || g.block_size > kMaxBlock || g.block_size % kBlockAlign) return false;
  if (g.archive_bytes == 0 || g.archive_bytes > (1ull << 50)) return false;
  if (g.data_blocks == 0 || g.parity_blocks == 0 || g.data_blocks + g.parity_blocks > kMaxCodeRows)
    return false;
  if (g.stripes == 0 || g.stripes > (1u << 24)) return false;
  const std::uint64_t slots = std::uint64_t{g.stripes} * g.data_blocks;
  const std::uint64_t stored = g.stored_blocks();
  return slots >= stored && slots - stored < g.stripes && g.parity_bytes() <= (1ull << 50);
}

}  // namespace

Geometry plan(std::uint64_t archive_bytes, int percent) {
  percent = std::clamp(percent, 1, kMaxRecoveryPercent);
  archive_bytes = std::max<std::uint64_t>(archive_bytes, 1);
  Geometry g;
  g.archive_bytes = archive_bytes;
  std::uint64_t block = ceil_div(archive_bytes, kTargetBlocks);
  block = ceil_div(block, kBlockAlign) * kBlockAlign;
  g.block_size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(block, kMinBlock, kMaxBlock));
  const std::uint64_t blocks = g.stored_blocks();
  g.stripes = static_cast<std::uint32_t>(ceil_div(blocks, max_data_blocks(percent)));
  g.data_blocks = static_cast<std::uint32_t>(ceil_div(blocks, g.stripes));
  g.parity_blocks = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, ceil_div(std::uint64_t{g.data_blocks} * percent, 100)));
  return g;
}

std::uint64_t directory_bytes(const Directory& d) {
  return kHeadBytes + d.first_volume_name.size() +
         d.volumes.size() * (8 + platform::crypto::kDigestBytes) + 4 * d.block_crcs.size() +
         4 * d.parity_crcs.size() + 4;
}

std::string encode_directory(const Directory& d) {
  std::string out;
  out.reserve(directory_bytes(d));
  out += kDirectoryMark;
  put_le(out, kVersion, 2);
  put_le(out, static_cast<std::uint64_t>(d.percent), 2);
  put_le(out, directory_bytes(d), 4);
  put_le(out, d.geometry.block_size, 4);
  put_le(out, d.geometry.archive_bytes, 8);
  put_le(out, d.geometry.stripes, 4);
  put_le(out, d.geometry.data_blocks, 2);
  put_le(out, d.geometry.parity_blocks, 2);
  put_le(out, d.volumes.size(), 2);
  put_le(out, d.first_volume_name.size(), 2);
  out += d.first_volume_name;
  for (const auto& v : d.volumes) {
    put_le(out, v.size, 8);
    out.append(reinterpret_cast<const char*>(v.sha256.data()), v.sha256.size());
  }
  for (auto crc : d.block_crcs) put_le(out, crc, 4);
  for (auto crc : d.parity_crcs) put_le(out, crc, 4);
  put_le(out, crc_of(out), 4);
  return out;
}

std::optional<Directory> decode_directory(std::string_view bytes) {
  Reader in(bytes);
  if (in.take(kDirectoryMark.size()) != kDirectoryMark || in.le(2) != kVersion) return std::nullopt;
  Directory d;
  d.percent = static_cast<int>(in.le(2));
  const std::uint64_t size = in.le(4);
  if (!in.ok() || size != bytes.size() || size > kMaxDirectoryBytes) return std::nullopt;
  // The CRC first: nothing of a damaged copy is believed.
  if (crc_of(bytes.substr(0, size - 4)) != Reader(bytes.substr(size - 4)).le(4)) return std::nullopt;
  Geometry& g = d.geometry;
  g.block_size = static_cast<std::uint32_t>(in.le(4));
  g.archive_bytes = in.le(8);
  g.stripes = static_cast<std::uint32_t>(in.le(4));
  g.data_blocks = static_cast<std::uint32_t>(in.le(2));
  g.parity_blocks = static_cast<std::uint32_t>(in.le(2));
  const std::uint64_t volumes = in.le(2);
  const std::uint64_t name_bytes = in.le(2);
  if (!in.ok() || !sound(g) || volumes == 0 || volumes > kMaxVolumes || name_bytes == 0 ||
      name_bytes > kMaxNameBytes)
    return std::nullopt;
  d.first_volume_name = std::string(in.take(name_bytes));
  std::uint64_t total = 0;
  for (std::uint64_t v = 0; v < volumes && in.ok(); ++v) {
    VolumeRecord record;
    record.size = in.le(8);
    auto digest = in.take(record.sha256.size());
    if (!in.ok()) break;
    std::copy(digest.begin(), digest.end(), record.sha256.begin());
    if (record.size > g.archive_bytes) return std::nullopt;
    total += record.size;
    d.volumes.push_back(record);
  }
  if (!in.ok() || total != g.archive_bytes) return std::nullopt;
  // The counts follow from the geometry: the size read must be exactly theirs.
  const std::uint64_t expected = kHeadBytes + name_bytes +
                                 volumes * (8 + platform::crypto::kDigestBytes) +
                                 4 * (g.stored_blocks() + g.parity_count()) + 4;
  if (expected != size) return std::nullopt;
  d.block_crcs.resize(g.stored_blocks());
  for (auto& crc : d.block_crcs) crc = static_cast<std::uint32_t>(in.le(4));
  d.parity_crcs.resize(g.parity_count());
  for (auto& crc : d.parity_crcs) crc = static_cast<std::uint32_t>(in.le(4));
  if (!in.ok()) return std::nullopt;
  return d;
}

std::string encode_trailer(std::uint64_t directory_size) {
  std::string out(kTrailerMark);
  put_le(out, directory_size, 4);
  put_le(out, crc_of(out), 4);
  return out;
}

std::optional<std::uint64_t> decode_trailer(std::string_view bytes) {
  if (bytes.size() != kTrailerBytes || bytes.substr(0, kTrailerMark.size()) != kTrailerMark)
    return std::nullopt;
  Reader in(bytes.substr(kTrailerMark.size()));
  const std::uint64_t size = in.le(4);
  if (crc_of(bytes.substr(0, kTrailerBytes - 4)) != in.le(4)) return std::nullopt;
  return size;
}

namespace {

std::optional<Directory> directory_at(platform::ByteSource& file, std::uint64_t offset,
                                      std::uint64_t size) {
  const std::uint64_t file_size = file.size();
  if (size < kHeadBytes || size > kMaxDirectoryBytes || offset > file_size ||
      file_size - offset < size)
    return std::nullopt;
  std::string bytes(size, '\0');
  file.seek(offset);
  if (file.read(bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  return decode_directory(bytes);
}

}  // namespace

std::optional<ReadDirectory> read_directory(platform::ByteSource& file) {
  const std::uint64_t file_size = file.size();
  std::optional<Directory> first;
  // The first copy's size is in its head (believed only once its CRC holds).
  std::string head(kHeadBytes, '\0');
  file.seek(0);
  if (file_size >= kHeadBytes && file.read(head.data(), head.size()) == head.size()) {
    Reader in(head);
    in.take(kDirectoryMark.size() + 4);
    first = directory_at(file, 0, in.le(4));
  }
  std::optional<Directory> second;
  if (file_size >= kTrailerBytes) {
    std::string tail(kTrailerBytes, '\0');
    file.seek(file_size - kTrailerBytes);
    if (file.read(tail.data(), tail.size()) == tail.size()) {
      if (auto size = decode_trailer(tail); size && *size <= file_size - kTrailerBytes)
        second = directory_at(file, file_size - kTrailerBytes - *size, *size);
    }
  }
  if (!second && first && file_size >= recovery_file_bytes(*first)) {
    // A lost trailer: the second copy is where the first says.
    second = directory_at(file, directory_bytes(*first) + first->geometry.parity_bytes(),
                          directory_bytes(*first));
  }
  if (!first && !second) return std::nullopt;
  ReadDirectory result;
  result.directory = first ? *first : *second;
  result.first_copy_sound = first.has_value();
  result.second_copy_sound = second.has_value() && (!first || encode_directory(*first) == encode_directory(*second));
  return result;
}

std::string recovery_file_name(std::string_view first_volume) {
  std::string name(format::file_name_part(first_volume));
  auto ends_with = [&](std::string_view end) {
    if (name.size() < end.size()) return false;
    return format::fold_case(name.substr(name.size() - end.size())) == end;
  };
  for (std::string_view end : {".kzv", ".exe"}) {
    if (ends_with(end)) {
      name.resize(name.size() - end.size());
      break;
    }
  }
  if (ends_with(".001")) name.resize(name.size() - 4);
  return format::join_path(format::folder_part(first_volume), name + ".kzr");
}

}  // namespace tarvik::recovery
