#include "recovery/repair.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <memory>

#include "format/crc.h"
#include "format/messages.h"
#include "format/names.h"
#include "ops/journal.h"
#include "platform/crypto.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "recovery/erasure.h"
#include "recovery/volume_set.h"

namespace tarvik::recovery {

namespace {

constexpr std::uint64_t kReadPiece = 4ull << 20;
constexpr std::string_view kDamagedSuffix = ".bad";
constexpr std::string_view kWorkSuffix = ".tzr";

std::uint32_t crc_of(const unsigned char* bytes, std::size_t n) {
  format::Crc32 crc;
  crc.update(bytes, n);
  return crc.value();
}

// Reads `n` bytes at `offset` of `file`, zeros for what it lacks; true when all were there.
bool read_at(platform::File& file, std::uint64_t offset, unsigned char* buffer, std::size_t n) {
  std::size_t got = 0;
  if (offset < file.size()) {
    file.seek(offset);
    while (got < n) {
      const std::size_t r = file.read(buffer + got, n - got);
      if (r == 0) break;
      got += r;
    }
  }
  std::memset(buffer + got, 0, n - got);
  return got == n;
}

void check_abort(ops::Operation& op) {
  if (op.poll()) throw AbortedWork{};
}

VolumeSequence sequence_of(const std::string& first_volume, const Directory& d,
                           std::vector<VolumeState>* states) {
  std::vector<std::string> paths;
  std::vector<std::uint64_t> sizes;
  for (std::size_t v = 0; v < d.volumes.size(); ++v) {
    paths.push_back(volume_path(first_volume, static_cast<int>(v) + 1));
    sizes.push_back(d.volumes[v].size);
  }
  VolumeSequence sequence(paths, sizes);
  if (states) {
    states->clear();
    for (std::size_t v = 0; v < paths.size(); ++v) {
      VolumeState state;
      state.path = paths[v];
      state.missing = !sequence.present_size(v);
      state.damaged = state.missing || *sequence.present_size(v) != sizes[v];
      states->push_back(state);
    }
  }
  return sequence;
}

}  // namespace

int Examination::capacity_left_percent() const {
  const std::uint32_t m = directory.geometry.parity_blocks;
  if (worst_stripe >= m) return worst_stripe == m ? 0 : 0;
  return static_cast<int>((std::uint64_t{m - worst_stripe} * 100) / m);
}

bool Examination::recovery_file_damaged() const {
  return directory_copy_lost ||
         std::find(lost_parity.begin(), lost_parity.end(), true) != lost_parity.end();
}

std::vector<std::string> Examination::damaged_paths() const {
  std::vector<std::string> paths;
  for (const auto& v : volumes)
    if (v.damaged) paths.push_back(v.path);
  return paths;
}

Examination examine(const std::string& first_volume, ops::Operation& op) {
  Examination ex;
  ex.recovery_file = recovery_file_name(first_volume);
  if (!platform::fs::is_file(ex.recovery_file))
    throw platform::Error(msg::no_recovery_file(ex.recovery_file));
  platform::File kzr(ex.recovery_file, platform::File::Mode::Read);
  auto read = read_directory(kzr);
  if (!read) throw platform::Error(msg::recovery_file_unreadable(ex.recovery_file));
  ex.directory = read->directory;
  ex.directory_copy_lost = !read->first_copy_sound || !read->second_copy_sound;
  const Directory& d = ex.directory;
  const Geometry& g = d.geometry;
  const std::uint64_t B = g.block_size;

  VolumeSequence sequence = sequence_of(first_volume, d, &ex.volumes);
  op.ui.set_caption(std::string(msg::kTestingCaption) + std::string(format::file_name_part(first_volume)));
  op.ui.set_progress_max(g.archive_bytes + g.parity_bytes());
  op.ui.set_progress(0);

  // The volumes' bytes, block by block, and each volume's SHA-256 along the way.
  ex.lost_data.assign(g.stored_blocks(), false);
  std::vector<std::unique_ptr<platform::crypto::Sha256>> hashes;
  for (std::size_t v = 0; v < d.volumes.size(); ++v)
    hashes.push_back(ex.volumes[v].missing ? nullptr : std::make_unique<platform::crypto::Sha256>());
  std::vector<char> shown_damaged(d.volumes.size(), 0);
  const std::uint64_t piece_blocks = std::max<std::uint64_t>(1, kReadPiece / B);
  std::vector<unsigned char> piece(piece_blocks * B);
  for (std::uint64_t first = 0; first < g.stored_blocks(); first += piece_blocks) {
    check_abort(op);
    const std::uint64_t count = std::min(piece_blocks, g.stored_blocks() - first);
    const std::uint64_t offset = first * B;
    const std::uint64_t real = std::min(count * B, g.archive_bytes - offset);
    sequence.read(offset, piece.data(), count * B);
    // Hashes: the bytes of each volume that is there, up to its expected size; on a second
    // thread while this one checks the blocks. A volume a lost block has shown damaged is
    // hashed no further (its hash would tell nothing more).
    auto hashed = std::async(std::launch::async, [&] {
      for (std::uint64_t at = offset; at < offset + real;) {
        const std::size_t v = sequence.volume_at(at);
        const std::uint64_t end = std::min(offset + real, sequence.start(v) + sequence.expected_size(v));
        if (hashes[v] && !shown_damaged[v]) hashes[v]->add(std::span<const std::uint8_t>(&piece[at - offset], end - at));
        at = end;
      }
    });
    for (std::uint64_t x = 0; x < count; ++x) {
      const std::uint64_t block = first + x;
      const std::uint64_t from = block * B, to = std::min(from + B, g.archive_bytes);
      bool present = true;
      for (std::size_t v = sequence.volume_at(from); v < sequence.count() && sequence.start(v) < to; ++v) {
        const std::uint64_t have = sequence.start(v) + sequence.present_size(v).value_or(0);
        if (have < std::min(to, sequence.start(v) + sequence.expected_size(v))) present = false;
      }
      ex.lost_data[block] = !present || crc_of(&piece[x * B], B) != d.block_crcs[block];
    }
    hashed.get();
    // Only a lost block wholly inside one volume shows that volume damaged: one across a
    // boundary may have lost its bytes in the neighbour alone.
    for (std::uint64_t x = 0; x < count; ++x) {
      if (!ex.lost_data[first + x]) continue;
      const std::uint64_t from = (first + x) * B, to = std::min(from + B, g.archive_bytes);
      const std::size_t v = sequence.volume_at(from);
      if (to <= sequence.start(v) + sequence.expected_size(v)) shown_damaged[v] = true;
    }
    op.ui.advance(real);
  }
  for (std::size_t v = 0; v < d.volumes.size(); ++v) {
    if (shown_damaged[v]) ex.volumes[v].damaged = true;
    if (!hashes[v] || shown_damaged[v]) continue;
    if (hashes[v]->finish() == d.volumes[v].sha256) continue;
    ex.volumes[v].damaged = true;
    // Changed bytes no block's CRC shows (or a volume only longer): every block of it is taken
    // as lost, and the code decides whether that is within reach.
    const std::uint64_t from = sequence.start(v) / B;
    const std::uint64_t to = (sequence.start(v) + d.volumes[v].size + B - 1) / B;
    bool found = false;
    for (std::uint64_t b = from; b < to && b < ex.lost_data.size(); ++b) found = found || ex.lost_data[b];
    const bool longer = sequence.present_size(v) && *sequence.present_size(v) > d.volumes[v].size;
    if (!found && !longer)
      for (std::uint64_t b = from; b < to && b < ex.lost_data.size(); ++b) ex.lost_data[b] = true;
  }

  // The parity blocks.
  ex.lost_parity.assign(g.parity_count(), false);
  const std::uint64_t base = parity_offset(d);
  for (std::uint64_t first = 0; first < g.parity_count(); first += piece_blocks) {
    check_abort(op);
    const std::uint64_t count = std::min(piece_blocks, g.parity_count() - first);
    read_at(kzr, base + first * B, piece.data(), count * B);
    for (std::uint64_t x = 0; x < count; ++x) {
      const bool present = kzr.size() >= base + (first + x + 1) * B;
      ex.lost_parity[first + x] = !present || crc_of(&piece[x * B], B) != d.parity_crcs[first + x];
    }
    op.ui.advance(count * B);
  }

  std::vector<std::uint32_t> lost(g.stripes, 0);
  for (std::uint64_t b = 0; b < ex.lost_data.size(); ++b)
    if (ex.lost_data[b]) ++lost[b % g.stripes], ++ex.lost_blocks;
  for (std::uint64_t p = 0; p < ex.lost_parity.size(); ++p)
    if (ex.lost_parity[p]) ++lost[p % g.stripes], ++ex.lost_blocks;
  ex.worst_stripe = lost.empty() ? 0 : *std::max_element(lost.begin(), lost.end());
  const bool any_damaged = std::any_of(ex.volumes.begin(), ex.volumes.end(),
                                       [](const VolumeState& v) { return v.damaged; });
  ex.health = !any_damaged                          ? Health::Whole
              : ex.worst_stripe <= g.parity_blocks ? Health::Repairable
                                                   : Health::Beyond;
  return ex;
}

std::string examination_words(const Examination& ex) {
  std::vector<std::string> names;
  for (const auto& v : ex.volumes)
    if (v.damaged) names.push_back(std::string(format::file_name_part(v.path)) + std::string(v.missing ? msg::kVolumeMissingMark : ""));
  switch (ex.health) {
    case Health::Whole:
      return msg::recovery_whole(ex.directory.percent, ex.recovery_file_damaged(), ex.capacity_left_percent());
    case Health::Repairable:
      return msg::recovery_repairable(names, 100 - ex.capacity_left_percent());
    case Health::Beyond:
      break;
  }
  return msg::recovery_beyond(names);
}

namespace {

// A volume (or the recovery file) being rebuilt beside the damaged one.
struct Rebuilt {
  std::string target;
  std::unique_ptr<ops::WorkFile> work;
};

class Repairer {
 public:
  Repairer(const std::string& first_volume, ops::Operation& op, Examination ex, std::uint64_t memory)
      : first_(first_volume), op_(op), ex_(std::move(ex)), d_(ex_.directory), g_(d_.geometry), memory_(memory) {}

  std::string run() {
    VolumeSequence sequence = sequence_of(first_, d_, nullptr);
    platform::File kzr(ex_.recovery_file, platform::File::Mode::Read);
    op_.ui.set_caption(std::string(msg::kRepairCaption) + std::string(format::file_name_part(first_)));
    op_.ui.set_progress_max(2 * g_.archive_bytes);
    op_.ui.set_progress(0);

    std::map<std::size_t, Rebuilt> volumes;
    for (std::size_t v = 0; v < ex_.volumes.size(); ++v) {
      if (!ex_.volumes[v].damaged) continue;
      volumes.emplace(v, Rebuilt{ex_.volumes[v].path,
                                 std::make_unique<ops::WorkFile>(op_.journal, ex_.volumes[v].path, kWorkSuffix)});
    }
    std::optional<Rebuilt> recovery;
    if (ex_.recovery_file_damaged()) {
      recovery = Rebuilt{ex_.recovery_file, std::make_unique<ops::WorkFile>(op_.journal, ex_.recovery_file, kWorkSuffix)};
      write_fresh_recovery_file(kzr, recovery->work->file());
    }
    platform::File* recovery_out = recovery ? &recovery->work->file() : nullptr;

    // Nothing is replaced before every volume is exactly as it was made.
    std::uint64_t lost_bytes = 0;
    for (bool lost : ex_.lost_data) lost_bytes += lost ? g_.block_size : 0;
    if (lost_bytes <= memory_) {
      // The rebuilt blocks held, each volume written once, front to back, hashed as it goes.
      Blocks rebuilt;
      decode(sequence, kzr, volumes, recovery_out, &rebuilt);
      for (auto& [v, r] : volumes)
        if (write_rebuilt(sequence, v, rebuilt, r.work->file()) != d_.volumes[v].sha256)
          throw platform::Error(msg::volume_not_rebuilt(r.target));
    } else {
      // More than memory holds: copies of what is there, the rebuilt blocks written into them
      // pass by pass, then each read again for its hash.
      for (auto& [v, r] : volumes) copy_present(sequence, v, r.work->file());
      decode(sequence, kzr, volumes, recovery_out, nullptr);
      for (auto& [v, r] : volumes) {
        check_abort(op_);
        if (digest_of(r.work->file(), d_.volumes[v].size) != d_.volumes[v].sha256)
          throw platform::Error(msg::volume_not_rebuilt(r.target));
      }
    }
    std::vector<std::string> kept;
    for (auto& [v, r] : volumes) {
      r.work->file().close();
      if (platform::fs::name_taken(r.target)) kept.push_back(ops::keep_aside(*op_.journal, r.target, kDamagedSuffix));
      put_in_place(r);
    }
    if (recovery) {
      recovery->work->file().close();
      ops::remove_aside(*op_.journal, recovery->target);
      put_in_place(*recovery);
    }
    std::vector<std::string> names;
    for (auto& [v, r] : volumes) names.push_back(std::string(format::file_name_part(r.target)));
    return msg::archive_repaired(names, kept, recovery.has_value());
  }

 private:
  void put_in_place(Rebuilt& r) {
    op_.journal->add_file(r.target);
    if (!platform::fs::rename_new(r.work->path(), r.target))
      throw platform::Error(msg::cannot_write(r.target, msg::kNameTakenReason));
    r.work->release();
  }

  // Volume `v`'s bytes that are there, then zeros, to its expected size.
  void copy_present(VolumeSequence& sequence, std::size_t v, platform::File& out) {
    std::vector<unsigned char> buffer(kReadPiece);
    const std::uint64_t size = d_.volumes[v].size;
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
      check_abort(op_);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      sequence.read(sequence.start(v) + at, buffer.data(), n);
      out.write(buffer.data(), n);
    }
  }

  // The directory twice, the parity that is there between, the trailer.
  void write_fresh_recovery_file(platform::File& kzr, platform::File& out) {
    const std::string directory = encode_directory(d_);
    out.write(directory.data(), directory.size());
    std::vector<unsigned char> buffer(kReadPiece);
    const std::uint64_t base = parity_offset(d_);
    for (std::uint64_t at = 0; at < g_.parity_bytes(); at += buffer.size()) {
      check_abort(op_);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), g_.parity_bytes() - at));
      read_at(kzr, base + at, buffer.data(), n);
      out.write(buffer.data(), n);
    }
    out.write(directory.data(), directory.size());
    const std::string trailer = encode_trailer(directory.size());
    out.write(trailer.data(), trailer.size());
  }

  // Rebuilt data blocks by their number in the sequence.
  using Blocks = std::map<std::uint64_t, std::vector<unsigned char>>;

  // Volume `v` from what is there and the rebuilt blocks; gives its SHA-256.
  platform::crypto::Digest write_rebuilt(VolumeSequence& sequence, std::size_t v, const Blocks& rebuilt,
                                         platform::File& out) {
    const std::uint64_t B = g_.block_size;
    platform::crypto::Sha256 sha;
    std::vector<unsigned char> buffer(kReadPiece);
    const std::uint64_t size = d_.volumes[v].size;
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
      check_abort(op_);
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      const std::uint64_t from = sequence.start(v) + at, to = from + n;
      sequence.read(from, buffer.data(), n);
      for (auto it = rebuilt.lower_bound(from / B); it != rebuilt.end() && it->first * B < to; ++it) {
        const std::uint64_t start = std::max(from, it->first * B), end = std::min(to, (it->first + 1) * B);
        std::memcpy(&buffer[start - from], &it->second[start - it->first * B], end - start);
      }
      // The hash of this piece beside its write.
      auto hashed = std::async(std::launch::async, [&] { sha.add(std::span<const std::uint8_t>(buffer.data(), n)); });
      out.write(buffer.data(), n);
      hashed.get();
      op_.ui.advance(n);
    }
    return sha.finish();
  }

  void decode(VolumeSequence& sequence, platform::File& kzr, std::map<std::size_t, Rebuilt>& volumes,
              platform::File* recovery_out, Blocks* rebuilt) {
    const std::uint64_t B = g_.block_size;
    const std::uint32_t k = g_.data_blocks, m = g_.parity_blocks, S = g_.stripes;
    // The lost rows of each stripe.
    std::vector<std::vector<std::uint32_t>> lost(S);
    for (std::uint64_t b = 0; b < ex_.lost_data.size(); ++b)
      if (ex_.lost_data[b]) lost[b % S].push_back(static_cast<std::uint32_t>(b / S));
    for (std::uint64_t p = 0; p < ex_.lost_parity.size(); ++p)
      if (ex_.lost_parity[p]) lost[p % S].push_back(k + static_cast<std::uint32_t>(p / S));
    const StripeCode code(k, m);
    const std::uint64_t piece_blocks = std::max<std::uint64_t>(1, kReadPiece / B);
    std::vector<unsigned char> piece(piece_blocks * B);

    for (std::uint32_t s0 = 0; s0 < S;) {
      // One pass: the stripes whose rebuilt blocks fit in memory together.
      std::uint32_t s1 = s0;
      std::uint64_t memory = 0;
      while (s1 < S && (s1 == s0 || memory + lost[s1].size() * B <= memory_)) memory += lost[s1++].size() * B;
      const std::uint32_t n = s1 - s0;
      std::vector<std::optional<StripeCode::Map>> maps(n);
      std::vector<std::vector<unsigned char>> outputs(n);
      std::vector<std::vector<unsigned char*>> pointers(n);
      bool any = false;
      for (std::uint32_t s = 0; s < n; ++s) {
        auto& rows = lost[s0 + s];
        if (rows.empty()) continue;
        std::sort(rows.begin(), rows.end());
        maps[s] = code.decoder(rows);
        if (!maps[s]) throw platform::Error(msg::recovery_beyond({}));
        outputs[s].assign(rows.size() * B, 0);
        for (std::size_t o = 0; o < rows.size(); ++o) pointers[s].push_back(&outputs[s][o * B]);
        any = true;
      }
      if (any) {
        for (std::uint32_t r = 0; r < k + m; ++r) {
          const bool data = r < k;
          const std::uint64_t first = data ? std::uint64_t{r} * S + s0 : parity_offset_of(r - k, s0);
          if (data && first * B >= g_.archive_bytes) continue;  // zeros add nothing
          for (std::uint64_t b = 0; b < n; b += piece_blocks) {
            const std::uint64_t count = std::min<std::uint64_t>(piece_blocks, n - b);
            bool wanted = false;
            for (std::uint64_t x = 0; x < count && !wanted; ++x)
              wanted = maps[b + x] && maps[b + x]->input_index(r);
            if (!wanted) continue;
            check_abort(op_);
            if (data)
              sequence.read((first + b) * B, piece.data(), count * B);
            else
              read_at(kzr, first + b * B, piece.data(), count * B);
            // Each block feeds a stripe of its own: the two halves of the piece on two threads.
            const auto feed = [&](std::uint64_t from, std::uint64_t to) {
              for (std::uint64_t x = from; x < to; ++x)
                if (maps[b + x]) maps[b + x]->feed(r, &piece[x * B], B, pointers[b + x].data());
            };
            auto second = std::async(std::launch::async, feed, count / 2, count);
            feed(0, count / 2);
            second.get();
            if (data) op_.ui.advance(count * B);
          }
        }
      }
      for (std::uint32_t s = 0; s < n; ++s) {
        if (!maps[s]) continue;
        const auto& rows = maps[s]->output_rows();
        for (std::size_t o = 0; o < rows.size(); ++o)
          place(s0 + s, rows[o], &outputs[s][o * B], volumes, recovery_out, sequence, rebuilt);
      }
      s0 = s1;
    }
  }

  std::uint64_t parity_offset_of(std::uint32_t p, std::uint32_t stripe) const {
    return parity_offset(d_) + g_.parity_index(stripe, p) * g_.block_size;
  }

  // A rebuilt block, checked against its CRC, written where it belongs.
  void place(std::uint32_t stripe, std::uint32_t row, const unsigned char* bytes,
             std::map<std::size_t, Rebuilt>& volumes, platform::File* recovery_out,
             const VolumeSequence& sequence, Blocks* rebuilt) {
    const std::uint64_t B = g_.block_size;
    if (row >= g_.data_blocks) {
      if (!recovery_out) return;  // a lost parity block is only never used as an input
      const std::uint64_t index = g_.parity_index(stripe, row - g_.data_blocks);
      if (crc_of(bytes, B) != d_.parity_crcs[index]) throw platform::Error(msg::recovery_beyond({}));
      recovery_out->seek(parity_offset(d_) + index * B);
      recovery_out->write(bytes, B);
      return;
    }
    const std::uint64_t block = std::uint64_t{row} * g_.stripes + stripe;
    if (crc_of(bytes, B) != d_.block_crcs[block]) throw platform::Error(msg::recovery_beyond({}));
    if (rebuilt) {
      (*rebuilt)[block].assign(bytes, bytes + B);
      return;
    }
    const std::uint64_t from = block * B, to = std::min(from + B, g_.archive_bytes);
    for (std::size_t v = sequence.volume_at(from); v < sequence.count() && sequence.start(v) < to; ++v) {
      auto it = volumes.find(v);
      if (it == volumes.end()) continue;
      const std::uint64_t start = std::max(from, sequence.start(v));
      const std::uint64_t end = std::min(to, sequence.start(v) + sequence.expected_size(v));
      if (start >= end) continue;
      auto& file = it->second.work->file();
      file.seek(start - sequence.start(v));
      file.write(bytes + (start - from), end - start);
    }
  }

  platform::crypto::Digest digest_of(platform::File& file, std::uint64_t size) {
    platform::crypto::Sha256 sha;
    std::vector<unsigned char> buffer(kReadPiece);
    file.seek(0);
    for (std::uint64_t at = 0; at < size;) {
      const std::size_t n = file.read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at)));
      if (n == 0) break;
      sha.add(std::span<const std::uint8_t>(buffer.data(), n));
      at += n;
      op_.ui.advance(n);
    }
    return sha.finish();
  }

  std::string first_;
  ops::Operation& op_;
  Examination ex_;
  const Directory& d_;
  const Geometry& g_;
  std::uint64_t memory_;
};

}  // namespace

ops::Outcome repair(const std::string& first_volume, ops::Operation& op, std::string* repaired,
                    std::uint64_t memory) {
  try {
    Examination ex = examine(first_volume, op);
    if (ex.health == Health::Beyond) {
      op.ui.show_message(examination_words(ex));
      op.abort = true;
      return ops::Outcome::Failed;
    }
    if (ex.health == Health::Whole && !ex.recovery_file_damaged()) {
      op.ui.show_message(msg::archive_whole_nothing_to_repair(first_volume));
      return ops::Outcome::Done;
    }
    const std::string words = Repairer(first_volume, op, std::move(ex), memory).run();
    if (repaired) *repaired = words;
    return ops::Outcome::Done;
  } catch (const AbortedWork&) {
    op.abort = true;
    return ops::Outcome::Aborted;
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::repair_failed(first_volume, e.path() + ": " + e.reason()));
  } catch (const platform::Error& e) {
    op.ui.show_message(msg::repair_failed(first_volume, e.what()));
  } catch (const std::bad_alloc&) {
    op.ui.show_message(msg::repair_failed(first_volume, msg::kNotEnoughMemoryReason));
  }
  op.abort = true;
  return ops::Outcome::Failed;
}

}  // namespace tarvik::recovery
