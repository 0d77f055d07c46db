#include "recovery/make.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include "format/crc.h"
#include "format/messages.h"
#include "format/names.h"
#include "ops/journal.h"
#include "platform/crypto.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "recovery/erasure.h"
#include "recovery/recovery_file.h"
#include "recovery/volume_set.h"

namespace tarvik::recovery {

namespace {

// The sequence is read in pieces of about this size (whole blocks).
constexpr std::uint64_t kReadPiece = 4ull << 20;

struct Aborted {};

class Maker {
 public:
  Maker(const std::string& first_volume, int percent, ops::Operation& op, std::uint64_t memory)
      : op_(op), first_(first_volume), percent_(percent), memory_(memory) {}

  void run() {
    const auto paths = volumes_of(first_);
    std::vector<std::uint64_t> sizes;
    for (const auto& path : paths) sizes.push_back(platform::fs::file_size(path));
    VolumeSequence sequence(paths, sizes);
    Directory d;
    d.percent = percent_;
    d.geometry = plan(sequence.size(), percent_);
    d.first_volume_name = std::string(format::file_name_part(first_));
    for (auto size : sizes) d.volumes.push_back({size, {}});
    d.block_crcs.resize(d.geometry.stored_blocks());
    d.parity_crcs.resize(d.geometry.parity_count());

    const std::string target = recovery_file_name(first_);
    op_.ui.set_caption(std::string(msg::kRecoveryCaption) + std::string(format::file_name_part(target)));
    op_.ui.set_item(format::file_name_part(target));
    if (op_.journal && platform::fs::name_taken(target)) ops::remove_aside(*op_.journal, target);
    if (op_.journal) op_.journal->add_file(target);
    platform::File out(target, platform::File::Mode::CreateNew);

    encode(sequence, d, out);
    const std::string directory = encode_directory(d);
    out.seek(0);
    out.write(directory.data(), directory.size());
    out.seek(directory.size() + d.geometry.parity_bytes());
    out.write(directory.data(), directory.size());
    const std::string trailer = encode_trailer(directory.size());
    out.write(trailer.data(), trailer.size());
    out.close();
  }

 private:
  void encode(VolumeSequence& sequence, Directory& d, platform::File& out) {
    const Geometry& g = d.geometry;
    const std::uint64_t B = g.block_size;
    const StripeCode code(g.data_blocks, g.parity_blocks);
    const auto encoder = code.encoder();
    const std::uint32_t per_pass = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        memory_ / (std::uint64_t{g.parity_blocks} * B), 1, g.stripes));
    const bool one_pass = per_pass >= g.stripes;
    std::vector<platform::crypto::Sha256> hashes(d.volumes.size());
    const std::uint64_t piece_blocks = std::max<std::uint64_t>(1, kReadPiece / B);
    std::vector<unsigned char> piece(piece_blocks * B);
    const std::uint64_t dir_bytes = directory_bytes(d);
    const std::uint64_t passes = (g.stripes + per_pass - 1) / per_pass;
    op_.ui.set_progress_max(g.archive_bytes * (one_pass ? 1 : passes + 1));
    op_.ui.set_progress(0);

    for (std::uint32_t s0 = 0; s0 < g.stripes; s0 += per_pass) {
      const std::uint32_t n = std::min(per_pass, g.stripes - s0);
      std::vector<unsigned char> parity(std::uint64_t{n} * g.parity_blocks * B, 0);
      for (std::uint32_t j = 0; j < g.data_blocks; ++j) {
        const std::uint64_t first_block = std::uint64_t{j} * g.stripes + s0;
        for (std::uint64_t b = 0; b < n; b += piece_blocks) {
          const std::uint64_t count = std::min<std::uint64_t>(piece_blocks, n - b);
          const std::uint64_t offset = (first_block + b) * B;
          if (offset >= g.archive_bytes) break;  // zeros add nothing to the parity
          if (op_.poll()) throw Aborted{};
          sequence.read(offset, piece.data(), count * B);
          const std::uint64_t real = std::min<std::uint64_t>(count * B, g.archive_bytes - offset);
          // Each block of a row feeds a stripe of its own: the second half of the piece is coded
          // (and the piece hashed) on a second thread while this one takes the first half.
          const auto code_blocks = [&](std::uint64_t from, std::uint64_t to) {
            std::vector<unsigned char*> outputs(g.parity_blocks);
            for (std::uint64_t x = from; x < to; ++x) {
              const std::uint64_t block = first_block + b + x;
              const unsigned char* bytes = &piece[x * B];
              if (block < d.block_crcs.size()) {
                format::Crc32 crc;
                crc.update(bytes, B);
                d.block_crcs[block] = crc.value();
              }
              const std::uint64_t s = b + x;  // stripe s0 + s
              for (std::uint32_t p = 0; p < g.parity_blocks; ++p)
                outputs[p] = &parity[(std::uint64_t{p} * n + s) * B];
              encoder.feed(j, bytes, B, outputs.data());
            }
          };
          const std::uint64_t half = count / 2;
          auto second = std::async(std::launch::async, [&] {
            if (one_pass) hash(sequence, hashes, offset, piece.data(), real);
            code_blocks(half, count);
          });
          code_blocks(0, half);
          second.get();
          op_.ui.advance(real);
        }
      }
      for (std::uint32_t p = 0; p < g.parity_blocks; ++p) {
        const unsigned char* row = &parity[std::uint64_t{p} * n * B];
        for (std::uint32_t s = 0; s < n; ++s) {
          format::Crc32 crc;
          crc.update(row + std::uint64_t{s} * B, B);
          d.parity_crcs[g.parity_index(s0 + s, p)] = crc.value();
        }
        out.seek(dir_bytes + g.parity_index(s0, p) * B);
        out.write(row, std::uint64_t{n} * B);
      }
    }
    if (!one_pass) {
      for (std::uint64_t offset = 0; offset < g.archive_bytes; offset += piece.size()) {
        if (op_.poll()) throw Aborted{};
        const std::uint64_t real = std::min<std::uint64_t>(piece.size(), g.archive_bytes - offset);
        sequence.read(offset, piece.data(), real);
        hash(sequence, hashes, offset, piece.data(), real);
        op_.ui.advance(real);
      }
    }
    for (std::size_t v = 0; v < hashes.size(); ++v) d.volumes[v].sha256 = hashes[v].finish();
  }

  // Adds bytes [offset, offset + n) of the sequence to the hashes of the volumes they lie in.
  static void hash(const VolumeSequence& sequence, std::vector<platform::crypto::Sha256>& hashes,
                   std::uint64_t offset, const unsigned char* bytes, std::uint64_t n) {
    while (n > 0) {
      const std::size_t v = sequence.volume_at(offset);
      const std::uint64_t end = sequence.start(v) + sequence.expected_size(v);
      const std::uint64_t here = std::min(n, end - offset);
      hashes[v].add(std::span(bytes, here));
      bytes += here;
      offset += here;
      n -= here;
    }
  }

  ops::Operation& op_;
  std::string first_;
  int percent_;
  std::uint64_t memory_;
};

}  // namespace

ops::Outcome make_recovery_data(const std::string& first_volume, int percent, ops::Operation& op,
                                std::uint64_t memory) {
  try {
    Maker(first_volume, percent, op, memory).run();
    return ops::Outcome::Done;
  } catch (const Aborted&) {
    op.abort = true;
    return ops::Outcome::Aborted;
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::recovery_not_made(recovery_file_name(first_volume),
                                              e.path() + ": " + e.reason()));
  } catch (const platform::Error& e) {
    op.ui.show_message(msg::recovery_not_made(recovery_file_name(first_volume), e.what()));
  } catch (const std::bad_alloc&) {
    op.ui.show_message(msg::recovery_not_made(recovery_file_name(first_volume), msg::kNotEnoughMemoryReason));
  }
  op.abort = true;
  return ops::Outcome::Failed;
}

}  // namespace tarvik::recovery
