#include "unpack/inflate.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "format/messages.h"

namespace tarvik::unpack {

namespace {

// Output blocks of a streamed entry inflated here (the pipeline's workers bring their own).
constexpr std::size_t kInflateBlock = 128 * 1024;
// Packed data of a streamed entry are taken from the chain this much at a time.
constexpr std::size_t kStreamPiece = 64 * 1024;
// An entry at most this big packed and inflated is inflated whole.
constexpr std::size_t kWholePacked = 64 * 1024;
constexpr std::size_t kWholeSize = 256 * 1024;

constexpr std::size_t kZlibTrailer = 4;

// The zlib header: deflate with a window of at most 32 KiB, the check bits right, no preset
// dictionary (no entry has one: zlib's inflate refuses it, and so does Tarvik).
bool zlib_header_ok(unsigned char cmf, unsigned char flg) {
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256u + flg) % 31 == 0 && !(flg & 0x20);
}

// The packed bytes of one entry as inflate_entry takes them: the source's pieces, one at a time.
class PackedBytes {
 public:
  PackedBytes(PackedSource& source, const InflateHooks& hooks) : source_(source), hooks_(hooks) {}
  // The next piece (at least 1 byte); the entry's data breaking off before is a damaged entry.
  void next() {
    if (source_.remaining() == 0) throw EntryDamaged{std::string(msg::kPackedDataBreaksOff)};
    if (hooks_.before_read) hooks_.before_read();
    size = source_.next(data);
  }
  unsigned char take() {
    if (size == 0) next();
    --size;
    return *data++;
  }
  bool all_taken() const { return size == 0 && source_.remaining() == 0; }

  const unsigned char* data = nullptr;
  std::size_t size = 0;

 private:
  PackedSource& source_;
  const InflateHooks& hooks_;
};

}  // namespace

WholeInflater::WholeInflater() : d_(libdeflate_alloc_decompressor()) {
  if (!d_) throw platform::OutOfMemory(std::string(msg::kOutOfMemory));
}

WholeInflater::~WholeInflater() { libdeflate_free_decompressor(d_); }

bool WholeInflater::inflate(const unsigned char* packed, std::size_t n, unsigned char* out,
                            std::size_t expected_size) {
  std::size_t used = 0;
  std::size_t produced = 0;
  // libdeflate checks the header and the Adler-32; the stream must fill the packed size and
  // give exactly the size of the record.
  const auto rc = libdeflate_zlib_decompress_ex(d_, packed, n, out, expected_size, &used,
                                                &produced);
  return rc == LIBDEFLATE_SUCCESS && used == n && produced == expected_size;
}

std::uint64_t inflate_entry(PackedSource& source, std::uint64_t expected_size,
                            platform::ByteSink* out, const InflateHooks& hooks,
                            unsigned char* block, std::size_t block_size) {
  // ISA-L inflates the raw deflate data between the zlib header and trailer, and libdeflate
  // takes the Adler-32 of the output (both faster than zlib's, and than ISA-L's own Adler-32:
  // bench/inflate_kernels.cpp).
  PackedBytes in(source, hooks);
  const unsigned char cmf = in.take();
  const unsigned char flg = in.take();
  if (!zlib_header_ok(cmf, flg)) throw EntryDamaged{std::string(msg::kInflateError)};

  // Its window and tables: 85 KiB, too much for a worker's stack.
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;
  std::uint64_t produced = 0;
  std::uint32_t adler = 1;
  bool room_left = true;  // the last call stopped for want of input, not of room
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (in.size == 0 && room_left) in.next();
    state->next_in = const_cast<unsigned char*>(in.data);
    state->avail_in = static_cast<std::uint32_t>(in.size);
    state->next_out = block;
    state->avail_out = static_cast<std::uint32_t>(block_size);
    const int rc = isal_inflate(state.get());
    const std::size_t have = block_size - state->avail_out;
    // A call that took nothing and gave nothing would be made again for ever.
    if (rc != ISAL_DECOMP_OK || (have == 0 && in.size != 0 && state->avail_in == in.size &&
                                 state->block_state != ISAL_BLOCK_FINISH))
      throw EntryDamaged{std::string(msg::kInflateError)};
    in.data = state->next_in;
    in.size = state->avail_in;
    if (have > 0) {
      if (have > expected_size - produced)
        throw EntryDamaged{std::string(msg::kMoreDataThanRecord)};
      produced += have;
      adler = libdeflate_adler32(adler, block, have);
      if (out) out->write(block, have);
      if (hooks.after_block) hooks.after_block();
    }
    room_left = state->avail_out != 0;
  }

  // The trailer: ISA-L may have read up to 8 bytes past the deflate data into its bit buffer
  // (whole bytes after the last one begun), then the rest of the piece and the pieces after it.
  const int buffered_bits = std::max(state->read_in_length, 0);
  std::uint64_t buffered = state->read_in >> (buffered_bits % 8);
  std::size_t buffered_bytes = static_cast<std::size_t>(buffered_bits / 8);
  std::uint32_t stored = 0;
  for (std::size_t i = 0; i < kZlibTrailer; ++i) {
    unsigned char byte;
    if (buffered_bytes > 0) {
      byte = static_cast<unsigned char>(buffered & 0xFF);
      buffered >>= 8;
      --buffered_bytes;
    } else {
      byte = in.take();
    }
    stored = stored << 8 | byte;
  }
  if (stored != adler) throw EntryDamaged{std::string(msg::kInflateError)};
  if (buffered_bytes != 0 || !in.all_taken())
    throw EntryDamaged{std::string(msg::kStreamEndsBeforeRecord)};
  if (produced != expected_size)
    throw EntryDamaged{std::string(msg::kLessDataThanRecord)};
  return produced;
}

std::uint64_t copy_entry(PackedSource& source, std::uint64_t expected_size,
                         platform::ByteSink* out, const InflateHooks& hooks) {
  if (source.remaining() != expected_size)
    throw EntryDamaged{std::string(msg::kPackedDataBreaksOff)};
  std::uint64_t copied = 0;
  while (source.remaining() > 0) {
    if (hooks.before_read) hooks.before_read();
    const unsigned char* piece = nullptr;
    const std::size_t n = source.next(piece);
    if (out && n > 0) out->write(piece, n);
    copied += n;
    if (hooks.after_block) hooks.after_block();
  }
  return copied;
}

std::uint64_t InflateFile(EntryData& data, std::uint64_t expected_size, platform::ByteSink* out,
                          const InflateHooks& hooks, WholeEntryScratch& scratch) {
  // The volume chain's data in pieces of at most kStreamPiece bytes.
  class ChainSource final : public PackedSource {
   public:
    explicit ChainSource(EntryData& data) : data_(data), in_(kStreamPiece) {}
    std::uint64_t remaining() const override { return data_.remaining(); }
    std::size_t next(const unsigned char*& piece) override {
      piece = in_.data();
      return data_.read(in_.data(), in_.size());
    }

   private:
    EntryData& data_;
    std::vector<unsigned char> in_;
  };
  if (data.plain()) {
    ChainSource source(data);
    return copy_entry(source, expected_size, out, hooks);
  }
  if (data.remaining() <= kWholePacked && expected_size <= kWholeSize) {
    // Small enough to hold whole: read it all, inflate it in one call with libdeflate, write
    // it in one go (the caller's buffers, kept for its next entry).
    std::vector<unsigned char>& packed = scratch.packed;
    std::vector<unsigned char>& inflated = scratch.inflated;
    std::unique_ptr<WholeInflater>& whole = scratch.inflater;
    packed.resize(static_cast<std::size_t>(data.remaining()));
    for (std::size_t have = 0; have < packed.size();) {
      if (hooks.before_read) hooks.before_read();
      have += data.read(packed.data() + have, packed.size() - have);
    }
    inflated.resize(static_cast<std::size_t>(expected_size));
    if (!whole) whole = std::make_unique<WholeInflater>();
    if (whole->inflate(packed.data(), packed.size(), inflated.data(), inflated.size())) {
      if (out && !inflated.empty()) out->write(inflated.data(), inflated.size());
      if (hooks.after_block) hooks.after_block();
      return expected_size;
    }
    MemorySource again(packed.data(), packed.size());  // the streaming inflate names the fault
    std::vector<unsigned char> block(std::min<std::size_t>(kInflateBlock, kWholeSize));
    return inflate_entry(again, expected_size, out, hooks, block.data(), block.size());
  }
  ChainSource source(data);
  std::vector<unsigned char> block(kInflateBlock);
  return inflate_entry(source, expected_size, out, hooks, block.data(), block.size());
}

}  // namespace tarvik::unpack
