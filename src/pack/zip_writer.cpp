#include "pack/zip_writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "format/crc.h"
#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/zip.h"
#include "ops/journal.h"
#include "ops/workers.h"
#include "pack/walk.h"
#include "pack/zip_aes.h"
#include "platform/crypto.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace tarvik::pack {

namespace zip = format::zip;

namespace {

constexpr std::size_t kWriteBuffer = 256 * 1024;
// Pieces of data copied from the spill, or from a file read again, to the archive.
constexpr std::size_t kCopyPiece = 256 * 1024;
// The central directory in memory, at most; the rest waits in a work file.
constexpr std::size_t kDirectoryMemory = 4 * 1024 * 1024;
constexpr auto kPollEvery = std::chrono::milliseconds(20);

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The archive file: made under the journal as a .kzv volume is (an older file of the name set
// aside, to come back when the run fails), written through a buffer, its position counted.
class ZipFile {
 public:
  ZipFile(std::string path, ops::Operation& op) : path_(std::move(path)) {
    buffer_.reserve(kWriteBuffer);
    try {
      if (op.journal) {
        if (platform::fs::name_taken(path_)) ops::move_aside(*op.journal, path_);
        const std::uint64_t mark = op.journal->mark();
        op.journal->add_file(path_);
        try {
          file_ = platform::File(path_, platform::File::Mode::CreateNew);
        } catch (const platform::OsError&) {
          op.journal->retract(mark);
          throw;
        }
      } else {
        file_ = platform::File(path_, platform::File::Mode::Create);
      }
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_write(path_, e.reason()));
    } catch (const PackFailure&) {
      throw;
    } catch (const std::exception& e) {  // a name the journal cannot hold
      throw PackFailure(msg::error_text(e));
    }
  }

  const std::string& path() const { return path_; }
  std::uint64_t position() const { return position_; }

  void put(std::span<const std::uint8_t> bytes) {
    position_ += bytes.size();
    if (buffer_.size() + bytes.size() > kWriteBuffer) flush();
    if (bytes.size() >= kWriteBuffer) {
      write(bytes);
      return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  void put(std::string_view bytes) { put(bytes_of(bytes)); }

  // Everything written, the file closed.
  void finish() {
    flush();
    try {
      file_.close();
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_write(path_, e.reason()));
    }
  }
  // Closed as it is (the rollback removes it).
  void abandon() {
    buffer_.clear();
    file_ = platform::File();
  }

 private:
  void write(std::span<const std::uint8_t> bytes) {
    try {
      file_.write(bytes.data(), bytes.size());
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_write(path_, e.reason()));
    }
  }
  void flush() {
    if (buffer_.empty()) return;
    write(buffer_);
    buffer_.clear();
  }

  std::string path_;
  platform::File file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t position_ = 0;
};

// The keys of the encrypted entries, derived on threads of their own (PBKDF2 takes a while
// for every entry) ahead of the writing, handed out in the order they were asked for. Every
// request draws a salt of its own from the system's random source.
class KeyMaker {
 public:
  KeyMaker(std::string_view password, unsigned threads) : password_(password) {
    threads_.start(ops::worker_count(threads), [this] { work(); }, [this] { stop(); });
  }
  ~KeyMaker() {
    stop();
    threads_.join();
    for (Job& job : jobs_) platform::crypto::wipe(job.salt);
    platform::crypto::wipe(password_);
  }
  KeyMaker(const KeyMaker&) = delete;
  KeyMaker& operator=(const KeyMaker&) = delete;

  // One more entry's keys to be made. throws CryptoError.
  void request() {
    Job job;
    platform::crypto::random_bytes(job.salt);
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    to_workers_.notify_one();
  }

  // The keys of the oldest request; `poll` is called about every 20 ms while they are made,
  // and nullopt is given once it returned true. throws PackFailure when they could not be made.
  std::optional<ZipAesKeys> take(const std::function<bool()>& poll) {
    std::unique_lock lock(mutex_);
    if (jobs_.empty()) throw PackFailure(std::string(msg::kUnexpectedError));  // none was asked for
    while (!jobs_.front().done) {
      to_taker_.wait_for(lock, kPollEvery);
      if (jobs_.front().done) break;
      lock.unlock();
      const bool stop = poll();
      lock.lock();
      if (stop) return std::nullopt;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++taken_;
    if (!job.error.empty()) throw PackFailure(job.error);
    return std::move(job.keys);
  }

 private:
  struct Job {
    ZipSalt salt{};
    std::optional<ZipAesKeys> keys;
    std::string error;
    bool done = false;
  };

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    to_workers_.notify_all();
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      to_workers_.wait(lock, [&] { return stop_ || started_ < taken_ + jobs_.size(); });
      if (stop_) return;
      Job& job = jobs_[started_ - taken_];  // stays in place: the deque grows at its back only
      ++started_;                           // and loses its front once the job is done
      const ZipSalt salt = job.salt;
      lock.unlock();
      std::optional<ZipAesKeys> keys;
      std::string error;
      try {
        keys = zip_aes_keys(password_, salt);
      } catch (const platform::crypto::CryptoError& e) {
        error = msg::crypto_failed(e.call(), e.code());
      } catch (const std::exception& e) {
        error = msg::error_text(e);
      }
      lock.lock();
      job.keys = std::move(keys);
      job.error = std::move(error);
      job.done = true;
      to_taker_.notify_all();
    }
  }

  std::string password_;
  std::mutex mutex_;
  std::condition_variable to_workers_;
  std::condition_variable to_taker_;
  std::deque<Job> jobs_;  // not yet taken; jobs_[0] has the number taken_
  std::size_t taken_ = 0;
  std::size_t started_ = 0;
  bool stop_ = false;
  ops::WorkerThreads threads_;
};

// What a .zip makes of the entries.
class ZipWriter final : public EntryWriter {
 public:
  ZipWriter(const std::string& archive, ops::Operation& op, ZipFile& file, KeyMaker* keys)
      : own_name_(format::file_name_part(archive)),
        archive_(archive),
        op_(op),
        file_(file),
        keys_(keys),
        directory_(op.journal, archive, kDirectoryMemory) {}

  bool is_own_file(const std::string& name, const std::string& path) const override {
    return name == own_name_ || path == archive_;
  }

  // The name in the archive and the last-write time; an encrypted file's keys start being made.
  void found(FoundEntry& entry) override {
    std::string name = entry.relative;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (entry.kind == FoundEntry::Kind::Folder) name += '/';
    if (name.size() > zip::kMax16) throw PackFailure(msg::path_too_long(entry.path));
    try {
      entry.time = platform::fs::last_write_times(entry.path);
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_read(entry.path, e.reason()));
    }
    entry.record = std::move(name);
    if (keys_ && entry.kind == FoundEntry::Kind::File) {
      try {
        keys_->request();
      } catch (const platform::crypto::CryptoError& e) {
        throw PackFailure(msg::crypto_failed(e.call(), e.code()));
      }
    }
  }

  void write(const FoundEntry& found, ParallelDeflater& deflater, SpillBuffer& buffer) override {
    zip::Entry entry;
    entry.name = found.record;
    entry.time = zip::dos_time(found.time.local);
    entry.unix_time = found.time.unix_seconds;
    entry.attributes = found.attributes;
    entry.offset = file_.position();
    if (found.kind == FoundEntry::Kind::Folder) {
      entry.attributes |= platform::fs::kDirectory;
      file_.put(zip::local_header(entry));
      add_to_directory(entry);
      return;
    }
    if (op_.abort) return;  // the run is rolled back
    op_.ui.set_item(found.name);  // a large file takes a while before its first byte is written
    buffer.clear();
    const auto poll = [this] { return op_.poll(); };
    // The bar counts the bytes of the files read and compressed, block by block inside a large
    // file, against the sum of their sizes.
    const auto taken = deflater.take_file(buffer, poll, [this](std::uint64_t bytes) { op_.ui.advance(bytes); });
    if (!taken) return;  // Abort while the file was compressed
    // Deflate that did not make the file smaller: the file itself goes in, read again.
    const bool read_again = !taken->stored && buffer.size() >= taken->size;
    const bool stored = taken->stored || read_again;
    entry.method = stored ? zip::kStored : zip::kDeflated;
    entry.crc = taken->crc;
    entry.size = taken->size;
    entry.compressed_size = stored ? taken->size : buffer.size();
    std::optional<ZipAesKeys> keys;
    std::optional<ZipAesEncryptor> aes;
    if (keys_) {
      keys = keys_->take(poll);
      if (!keys) return;  // Abort while the keys were made
      try {
        aes.emplace(*keys);
      } catch (const platform::crypto::CryptoError& e) {
        throw PackFailure(msg::crypto_failed(e.call(), e.code()));
      }
      entry.encrypted = true;
      entry.compressed_size += zip::kAesOverhead;
    }
    file_.put(zip::local_header(entry));
    if (aes) {
      file_.put(keys->salt);
      file_.put(keys->verifier);
    }
    const auto put_data = [&](const char* data, std::size_t n) {
      if (!aes) {
        file_.put(bytes_of({data, n}));
      } else {
        piece_.assign(data, data + n);
        try {
          aes->encrypt(piece_);
        } catch (const platform::crypto::CryptoError& e) {
          throw PackFailure(msg::crypto_failed(e.call(), e.code()));
        }
        file_.put(piece_);
      }
      return !op_.poll();
    };
    const bool whole = read_again ? copy_file(found.path, *taken, put_data)
                                  : buffer.for_each_chunk(kCopyPiece, put_data);
    if (!whole) return;  // Abort
    if (aes) file_.put(aes->finish());
    add_to_directory(entry);
    op_.ui.set_item(found.name);
    op_.poll();
  }

  // The central directory after the last entry, and the end records.
  void finish() {
    const std::uint64_t offset = file_.position();
    directory_.for_each_chunk(kCopyPiece, [&](const char* data, std::size_t n) {
      file_.put(bytes_of({data, n}));
      return true;
    });
    file_.put(zip::directory_end(entries_, offset, file_.position() - offset));
    file_.finish();
  }

 private:
  void add_to_directory(const zip::Entry& entry) {
    const std::string header = zip::central_header(entry);
    directory_.append(header.data(), header.size());
    ++entries_;
  }

  // The file at `path` read again, every piece to `put` (false from it: Abort); it must be
  // the bytes the workers compressed: the same size and CRC-32.
  bool copy_file(const std::string& path, const TakenFile& taken,
                 const std::function<bool(const char*, std::size_t)>& put) {
    const std::string changed = msg::cannot_read(path, msg::kChangedWhileRead);
    std::vector<char> piece(kCopyPiece);
    format::Crc32 crc;
    std::uint64_t read = 0;
    try {
      platform::File source(path, platform::File::Mode::Read);
      for (;;) {
        // One byte more than is left: a file that grew is not the file compressed.
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size(), taken.size - read + 1));
        const std::size_t got = source.read(piece.data(), want);
        if (got == 0) break;
        read += got;
        if (read > taken.size) throw PackFailure(changed);
        crc.update(piece.data(), got);
        if (!put(piece.data(), got)) return false;
      }
    } catch (const platform::OsError& e) {
      throw PackFailure(msg::cannot_read(path, e.reason()));
    }
    if (read != taken.size || crc.value() != taken.crc) throw PackFailure(changed);
    return true;
  }

  std::string own_name_;
  std::string archive_;
  ops::Operation& op_;
  ZipFile& file_;
  KeyMaker* keys_;
  SpillBuffer directory_;
  std::uint64_t entries_ = 0;
  std::vector<std::uint8_t> piece_;  // a piece being encrypted
};

}  // namespace

ops::Outcome UpakZip(const Selection& selection, const PackOptions& options, ops::Operation& op) {
  const std::string archive = archive_file(selection.shown_folder, options);
  std::string password(format::trim(options.password));
  const platform::crypto::WipedOnExit wiped_password(password);
  // The bar's whole, summed under the progress dialog.
  const auto total = SumSize(selection, op);
  if (!total) return ops::Outcome::Aborted;
  op.skip_unreadable = options.skip_unreadable;
  op.ui.set_item("");
  op.ui.set_progress_max(*total);

  std::optional<ZipFile> file;
  try {
    file.emplace(archive, op);
    std::optional<KeyMaker> keys;
    if (options.encrypt) keys.emplace(password, options.threads);
    ZipWriter writer(archive, op, *file, keys ? &*keys : nullptr);
    SelectionWalk(selection, options, op, writer, DeflateStream::RawWithCrc, archive).run();
    if (op.abort) {
      file->abandon();
      return ops::Outcome::Aborted;
    }
    writer.finish();
    if (options.skipped) *options.skipped = op.skipped;
    return ops::Outcome::Done;
  } catch (const PackFailure& e) {
    op.ui.show_message(e.what());
  } catch (const platform::OsError& e) {
    op.ui.show_message(msg::cannot_write(e.path(), e.reason()));
  } catch (const std::exception& e) {  // no memory, no thread, the cryptography
    op.ui.show_message(msg::error_text(e));
  }
  if (file) file->abandon();
  op.abort = true;  // nothing half-made stays: the rollback removes the archive
  return ops::Outcome::Failed;
}

}  // namespace tarvik::pack
