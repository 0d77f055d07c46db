// The streaming inflate of entries larger than the memory bound (ISA-L's inflate between the
// zlib header and trailer, libdeflate's Adler-32), fed in pieces of many sizes: the header, the
// deflate data and the trailer cut anywhere between the pieces, and every fault named as the
// entry's damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "format/messages.h"
#include "test_support.h"
#include "unpack/inflate.h"

using namespace tarvik;
using namespace tarvik::test;

namespace {

// `bytes` handed out `piece` bytes at a time.
class PieceSource final : public unpack::PackedSource {
 public:
  PieceSource(const std::string& bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::uint64_t remaining() const override { return bytes_.size() - at_; }
  std::size_t next(const unsigned char*& piece) override {
    const std::size_t n = std::min(piece_, bytes_.size() - at_);
    piece = reinterpret_cast<const unsigned char*>(bytes_.data()) + at_;
    at_ += n;
    return n;
  }

 private:
  const std::string& bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

class StringSink final : public platform::ByteSink {
 public:
  void write(const void* data, std::size_t n) override {
    bytes.append(static_cast<const char*>(data), n);
  }
  std::string bytes;
};

std::string zlib_at(std::string_view data, int level) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::string out(n, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      level),
            Z_OK);
  out.resize(n);
  return out;
}

// 300 KiB of text runs and noise: several deflate blocks, matches reaching far back.
std::string mixed() {
  std::string s;
  for (unsigned i = 0; s.size() < 300 * 1024; ++i)
    s += i % 3 == 2 ? noise(5000, i) : std::string(7000, static_cast<char>('a' + i % 26)) + "line\n";
  return s;
}

// A zlib header with the check bits made right.
std::string header(unsigned char cmf, unsigned char flg) {
  flg = static_cast<unsigned char>(flg & 0xE0);
  flg = static_cast<unsigned char>(flg | (31 - (cmf * 256u + flg) % 31) % 31);
  return {static_cast<char>(cmf), static_cast<char>(flg)};
}

struct Outcome {
  std::string output;
  std::optional<std::string> damage;
};

Outcome inflate(const std::string& packed, std::uint64_t expected_size, std::size_t piece) {
  PieceSource source(packed, piece);
  StringSink out;
  std::vector<unsigned char> block(128 * 1024);
  try {
    const std::uint64_t n = unpack::inflate_entry(source, expected_size, &out, {}, block.data(),
                                                  block.size());
    EXPECT_EQ(n, out.bytes.size());
  } catch (const unpack::EntryDamaged& e) {
    return {out.bytes, e.reason};
  }
  return {out.bytes, std::nullopt};
}

}  // namespace

TEST(StreamedInflate, SoundAndDamagedStreamsInPiecesOfEverySize) {
  const std::string data = mixed();
  const std::string packed = zlib_at(data, 6);
  const std::string stored = zlib_at(data, 0);  // stored blocks: the data as they are
  std::string stored_changed = stored;
  stored_changed[stored.size() / 2] ^= 0x10;  // same length, another Adler-32
  std::string adler_changed = packed;
  adler_changed.back() ^= 1;
  std::string bad_block = packed.substr(0, 2) + '\x07' + packed.substr(3);  // block type 3
  const std::string empty = zlib_at("", 6);
  const std::string breaks_off(msg::kPackedDataBreaksOff);
  const std::string inflate_error(msg::kInflateError);
  const std::string ends_before(msg::kStreamEndsBeforeRecord);

  struct Case {
    const char* what;
    std::string packed;
    std::string data;                   // what the record says the entry holds
    std::optional<std::string> damage;  // nullopt: inflates to `data`
  };
  const Case cases[] = {
      {"sound", packed, data, std::nullopt},
      {"sound, stored blocks", stored, data, std::nullopt},
      {"sound, level 1", zlib_at(data, 1), data, std::nullopt},
      {"sound, level 9", zlib_at(data, 9), data, std::nullopt},
      {"sound, empty file", empty, "", std::nullopt},
      {"one byte of the Adler-32 changed", adler_changed, data, inflate_error},
      {"stored data changed", stored_changed, data, inflate_error},
      {"invalid block type", bad_block, data, inflate_error},
      {"Adler-32 cut by one byte", packed.substr(0, packed.size() - 1), data, breaks_off},
      {"no Adler-32", packed.substr(0, packed.size() - 4), data, breaks_off},
      {"cut in the deflate data", packed.substr(0, packed.size() / 2), data, breaks_off},
      {"only half the header", packed.substr(0, 1), data, breaks_off},
      {"one byte after the stream", packed + "x", data, ends_before},
      {"nine bytes after the stream", packed + "123456789", data, ends_before},
      {"a byte after an empty stream", empty + "x", "", ends_before},
      {"a second stream after it", packed + empty, data, ends_before},
      {"record one byte shorter", packed, data.substr(1), std::string(msg::kMoreDataThanRecord)},
      {"record one byte longer", packed, data + "x", std::string(msg::kLessDataThanRecord)},
      {"preset dictionary asked for", header(0x78, 0x20) + packed.substr(2), data, inflate_error},
      {"not deflate", header(0x77, 0x80) + packed.substr(2), data, inflate_error},
      {"window larger than 32 KiB", header(0x88, 0x80) + packed.substr(2), data, inflate_error},
      {"header check bits wrong", std::string("\x78\x9d", 2) + packed.substr(2), data,
       inflate_error},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1021},
                                    std::size_t{64 * 1024}, c.packed.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Outcome got = inflate(c.packed, c.data.size(), piece);
      EXPECT_EQ(got.damage, c.damage);
      if (!c.damage) {
        EXPECT_TRUE(got.output == c.data);
      }
      // Nothing beyond the record's size is ever written.
      EXPECT_LE(got.output.size(), c.data.size());
    }
  }
}

// The output goes out block by block whatever the block's size, and each block passes the hook
// that an Abort stops the entry by.
TEST(StreamedInflate, AbortBetweenBlocksStopsTheEntry) {
  const std::string data = mixed();
  const std::string packed = zlib_at(data, 6);
  for (const std::size_t block_size : {std::size_t{1000}, std::size_t{4096}, std::size_t{128 * 1024}}) {
    SCOPED_TRACE(block_size);
    PieceSource source(packed, 64 * 1024);
    StringSink out;
    std::vector<unsigned char> block(block_size);
    int blocks = 0;
    unpack::InflateHooks hooks;
    hooks.after_block = [&] {
      if (++blocks == 3) throw std::runtime_error("abort");
    };
    EXPECT_THROW(unpack::inflate_entry(source, data.size(), &out, hooks, block.data(), block.size()),
                 std::runtime_error);
    EXPECT_LE(out.bytes.size(), 3 * block_size);
    EXPECT_TRUE(data.starts_with(out.bytes));
  }
}
