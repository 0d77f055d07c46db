// The walk over a selection that every archive format is packed by: the items in list order,
// each folder's contents (a nested folder's own entry after them, an item's before them), names
// that Windows cannot hold refused, the archive's own files and live journals left out, a file
// that cannot be read asked about. What the entries become is the format's: an EntryWriter.
//
// The walk runs ahead of the writing: each file it meets is handed to the compressing workers
// at once, and its entry waits until everything before it was written; entries therefore reach
// the archive in the order of the walk, whatever finishes first. A failure met by the walk
// waits its turn too, so the run ends with the message of the first thing that failed in that
// order.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "ops/operation.h"
#include "pack/deflate.h"
#include "pack/packer.h"
#include "pack/parallel_deflate.h"
#include "platform/fs.h"

namespace tarvik::pack {

// An entry as the walk found it.
struct FoundEntry {
  enum class Kind { Folder, File, Failure };
  Kind kind = Kind::Folder;
  std::string path;      // Windows path text (a failure: its message)
  std::string relative;  // below the shown folder, "\" between levels
  std::string name;      // its own name, shown while it is written
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;  // a file's, as it was read when found
  std::string record;      // what the writer made of it when it was found
  platform::fs::WriteTimes time;  // its last-write time, where the writer took it
};

// What a format makes of the entries.
class EntryWriter {
 public:
  virtual ~EntryWriter() = default;
  // True for a file of the archive itself (by its name, `name`, or its path), never packed.
  virtual bool is_own_file(const std::string& name, const std::string& path) const = 0;
  // When the walk finds the entry: what its record needs of that moment, kept in
  // `entry.record`. throws PackFailure, which then waits its turn.
  virtual void found(FoundEntry& entry) = 0;
  // In the walk's order: the entry written, a file's data taken from `deflater` (its next file)
  // through `buffer`. Returns early once Abort was asked. throws PackFailure.
  virtual void write(const FoundEntry& entry, ParallelDeflater& deflater, SpillBuffer& buffer) = 0;
  // True once nothing more may be written (the last volume number was reached): the walk ends.
  virtual bool stopped() const { return false; }
};

class SelectionWalk {
 public:
  // The workers compress at `options.level` on `options.threads` into `stream`; what spills to
  // disk goes beside `spill_stem` (sealed when the options encrypt).
  SelectionWalk(const Selection& selection, const PackOptions& options, ops::Operation& op,
                EntryWriter& writer, DeflateStream stream, std::string spill_stem);

  // Walks and writes everything. throws PackFailure.
  void run();

 private:
  bool finished() const { return op_.abort || writer_.stopped(); }
  void walk();
  bool is_own_file(const std::string& name, const std::string& path) const;
  void ScanDir(const std::string& folder, const std::string& relative);
  void CreateArhivDir(const std::string& folder, const std::string& relative,
                      const std::string& name, std::uint32_t attributes);
  bool readable(const std::string& path, std::uint64_t& size);
  void CreateArhivFile(const std::string& folder, const std::string& relative,
                       platform::fs::DirEntry entry);
  void add(FoundEntry entry);
  void write_front();

  // How far the walk may run ahead of the writer, in entries.
  static constexpr std::size_t kLookAhead = 256;

  const Selection& selection_;
  ops::Operation& op_;
  EntryWriter& writer_;
  ParallelDeflater deflater_;
  SpillBuffer buffer_;
  std::deque<FoundEntry> pending_;
  bool write_failed_ = false;
};

}  // namespace tarvik::pack
