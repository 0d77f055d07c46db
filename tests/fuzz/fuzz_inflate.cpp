// The streaming inflate of entries larger than the memory bound (ISA-L, the Adler-32 apart),
// against zlib's inflate of the same bytes. An input is one control byte and a zlib stream: the
// control byte chooses the size of the pieces the stream comes in (1 byte to 64 KiB) and the
// size the record claims (zlib's result, one byte more or one less). A stream zlib takes whole
// must be taken with the same bytes, one zlib refuses must not give other bytes than zlib's, and
// nothing beyond the record's size is ever written.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "unpack/inflate.h"

using namespace tarvik;

namespace {

constexpr std::size_t kMostOutput = 16 * 1024 * 1024;

// zlib's inflate of `packed`, when it is exactly one zlib stream of at most kMostOutput bytes.
std::optional<std::string> zlib_inflate(const unsigned char* packed, std::size_t n) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::string out;
  std::vector<unsigned char> block(64 * 1024);
  z.next_in = const_cast<unsigned char*>(packed);
  z.avail_in = static_cast<uInt>(n);
  int rc = Z_OK;
  while (rc == Z_OK && out.size() <= kMostOutput) {
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(block.data()), block.size() - z.avail_out);
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && out.size() <= kMostOutput;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

class Pieces final : public unpack::PackedSource {
 public:
  Pieces(const unsigned char* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::uint64_t remaining() const override { return size_; }
  std::size_t next(const unsigned char*& piece) override {
    const std::size_t n = std::min(piece_, size_);
    piece = data_;
    data_ += n;
    size_ -= n;
    return n;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t piece_;
};

class Collect final : public platform::ByteSink {
 public:
  void write(const void* data, std::size_t n) override {
    bytes.append(static_cast<const char*>(data), n);
  }
  std::string bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned control = data[0];
  const unsigned char* packed = data + 1;
  const std::size_t n = size - 1;
  const std::size_t piece = std::size_t{1} << (control % 17);
  const unsigned claim = (control >> 5) % 3;  // 0: zlib's size, 1: one more, 2: one less

  const std::optional<std::string> expected = zlib_inflate(packed, n);
  std::uint64_t record = expected ? expected->size() : 300 * 1024;
  if (claim == 1) ++record;
  if (claim == 2 && record > 0) --record;

  Pieces source(packed, n, piece);
  Collect out;
  std::vector<unsigned char> block(128 * 1024);
  bool taken = false;
  try {
    unpack::inflate_entry(source, record, &out, {}, block.data(), block.size());
    taken = true;
  } catch (const unpack::EntryDamaged&) {
  }
  if (out.bytes.size() > record) fuzz::finding("more bytes written than the record's size");
  if (expected && record == expected->size() && !taken)
    fuzz::finding("a stream zlib inflates whole was refused");
  if (taken && (!expected || out.bytes != *expected))
    fuzz::finding(expected ? "other bytes than zlib's" : "a stream zlib refuses was taken");
  if (expected && !expected->starts_with(out.bytes))
    fuzz::finding("bytes written that zlib does not give");
  return 0;
}
