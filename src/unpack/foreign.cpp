#include "unpack/foreign.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "format/entry_path.h"
#include "format/foreign.h"
#include "format/layout.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/printable.h"
#include "format/time_text.h"
#include "format/zip.h"
#include "platform/codepage.h"
#include "platform/crypto.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "unpack/volume_chain.h"

namespace tarvik::unpack {

namespace {

constexpr char kSeparator = '\\';
constexpr std::size_t kReadBlock = 256 * 1024;
constexpr std::uint64_t kProgressStep = 1 << 20;

// The first bytes of `file` from where it stands, as many as tell a foreign archive's kind.
std::string head_of(platform::File& file) {
  std::string head(format::kForeignHeadBytes, '\0');
  std::size_t have = 0;
  while (have < head.size()) {
    const std::size_t n = file.read(head.data() + have, head.size() - have);
    if (n == 0) break;
    have += n;
  }
  head.resize(have);
  return head;
}

// The archive cannot be read on: damaged, cut off, or of a kind the library refuses.
struct ForeignFault : platform::Error {
  explicit ForeignFault(std::string why) : platform::Error(why), reason(std::move(why)) {}
  std::string reason;
};

// `n` bytes of `file` at `offset`; nullopt when the file ends first.
std::optional<std::string> bytes_at(platform::File& file, std::uint64_t offset, std::size_t n) {
  std::string bytes(n, '\0');
  file.seek(offset);
  std::size_t have = 0;
  while (have < n) {
    const std::size_t got = file.read(bytes.data() + have, n - have);
    if (got == 0) return std::nullopt;
    have += got;
  }
  return bytes;
}

// True when two entries of the zip `file` share data: the zip bomb that unpacks terabytes
// from kilobytes by pointing many entries at the same compressed bytes. Each entry's local
// header and data must end before the next one begins (and before the central directory).
// A zip whose directory cannot be read so, or whose offsets do not point at local headers
// (data put before the archive), is left to the library.
bool zip_entries_overlap(platform::File& file) {
  namespace zip = format::zip;
  struct Span {
    std::uint64_t begin, compressed;
  };
  std::vector<Span> spans;
  const auto directory = read_zip_directory(file, [&](std::string_view rest) -> std::optional<std::size_t> {
    const auto place = zip::read_central_place(rest);
    if (!place) return std::nullopt;
    spans.push_back({place->local_offset, place->compressed_size});
    return place->bytes;
  });
  if (!directory) return false;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto local = bytes_at(file, spans[i].begin, zip::kLocalHeaderBytes);
    const auto header = local ? zip::local_header_size(*local) : std::nullopt;
    if (!header) return false;
    const std::uint64_t limit = i + 1 < spans.size() ? spans[i + 1].begin : directory->directory.offset;
    if (spans[i].begin >= limit || limit - spans[i].begin < *header ||
        limit - spans[i].begin - *header < spans[i].compressed)
      return true;
  }
  return false;
}

}  // namespace

std::optional<ZipDirectoryRead> read_zip_directory(
    platform::File& file, const std::function<std::optional<std::size_t>(std::string_view)>& each) {
  namespace zip = format::zip;
  constexpr std::size_t kPiece = 64 * 1024;  // of the directory held at a time
  const std::uint64_t size = file.size();
  const std::size_t tail_bytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, zip::kMaxTailBytes));
  const auto tail = bytes_at(file, size - tail_bytes, tail_bytes);
  const auto end = tail ? zip::read_end(*tail) : std::nullopt;
  if (!end) return std::nullopt;
  std::optional<zip::Directory> directory = end->directory;
  if (end->zip64_end_offset) {
    if (*end->zip64_end_offset > size) return std::nullopt;
    const auto record = bytes_at(file, *end->zip64_end_offset, zip::kZip64EndBytes);
    directory = record ? zip::read_zip64_end(*record) : std::nullopt;
  }
  if (!directory || directory->offset > size || directory->size > size - directory->offset) return std::nullopt;
  ZipDirectoryRead read{*directory, 0};
  std::string held;  // of the directory, from `at` on
  std::size_t at = 0;
  std::uint64_t next = directory->offset, left = directory->size;
  for (;;) {
    if (const auto taken = each(std::string_view(held).substr(at))) {
      ++read.headers;
      at += *taken;
      continue;
    }
    if (left == 0) break;
    if (held.size() - at >= zip::kMaxCentralHeaderBytes) return std::nullopt;  // no central header
    held.erase(0, at);
    at = 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, left));
    const auto piece = bytes_at(file, next, n);
    if (!piece) return std::nullopt;
    held += *piece;
    next += n;
    left -= n;
  }
  if (at != held.size()) return std::nullopt;
  return read;
}

namespace {

bool mentions(std::string_view words, std::string_view part) {
  return words.find(part) != std::string_view::npos;
}

// The library's own words (English) in Russian, the original kept after them for the expert.
std::string reason_of(archive* a) {
  const char* said = archive_error_string(a);
  const std::string_view words = said ? said : "";
  std::string_view reason = msg::kForeignDamaged;
  if (mentions(words, "assphrase") || mentions(words, "assword")) {
    reason = msg::kForeignWrongPassword;
  } else if (mentions(words, "runcated") || mentions(words, "remature end") ||
             mentions(words, "nexpected end") || mentions(words, "EOF")) {
    reason = msg::kForeignTruncated;
  } else if (mentions(words, "CRC") || mentions(words, "hecksum")) {
    reason = msg::kForeignChecksum;
  } else if (mentions(words, "nsupported") || mentions(words, "not supported")) {
    reason = msg::kForeignUnsupported;
  }
  std::string text(reason);
  if (!words.empty() && format::is_utf8(words)) text += " (" + std::string(words) + ")";
  return text;
}

// One libarchive read handle over one of our files (the library never opens a path itself:
// names and errors stay ours on every system).
class ForeignReader {
 public:
  ForeignReader(const std::string& path, const std::vector<std::string>& passwords)
      : file_(path, platform::File::Mode::Read),
        buffer_(kReadBlock),
        kind_(kind_of(file_)),
        a_(archive_read_new()) {
    if (!a_) throw std::bad_alloc();
    // A constructor that throws runs no destructor: the handle goes here then.
    try {
      open(passwords);
    } catch (...) {
      archive_read_free(a_);
      throw;
    }
  }
  ~ForeignReader() { archive_read_free(a_); }
  ForeignReader(const ForeignReader&) = delete;
  ForeignReader& operator=(const ForeignReader&) = delete;

  void open(const std::vector<std::string>& passwords) {
    // Each reader and filter by name: never one that runs an outside program.
    archive_read_support_filter_gzip(a_);
    archive_read_support_filter_bzip2(a_);
    archive_read_support_filter_xz(a_);
    archive_read_support_filter_lzma(a_);
    archive_read_support_filter_zstd(a_);
    archive_read_support_filter_lz4(a_);
    archive_read_support_filter_compress(a_);
    archive_read_support_format_zip_seekable(a_);
    archive_read_support_format_7zip(a_);
    archive_read_support_format_rar(a_);
    archive_read_support_format_rar5(a_);
    archive_read_support_format_tar(a_);
    archive_read_support_format_iso9660(a_);
    archive_read_support_format_cab(a_);
    archive_read_support_format_cpio(a_);
    // A single compressed file: its data are the one entry.
    if (is_compression(kind_)) archive_read_support_format_raw(a_);
    for (const auto& password : passwords) archive_read_add_passphrase(a_, password.c_str());
    archive_read_set_read_callback(a_, &ForeignReader::read_callback);
    archive_read_set_seek_callback(a_, &ForeignReader::seek_callback);
    archive_read_set_skip_callback(a_, &ForeignReader::skip_callback);
    archive_read_set_callback_data(a_, this);
    if (kind_ == "zip") {
      if (zip_entries_overlap(file_)) throw ForeignFault{std::string(msg::kZipEntriesOverlap)};
      file_.seek(0);
    }
    if (archive_read_open1(a_) != ARCHIVE_OK) fault();
  }

  // The next entry's header; nullptr after the last. throws ForeignFault.
  archive_entry* next() {
    for (;;) {
      archive_entry* entry = nullptr;
      const int rc = archive_read_next_header(a_, &entry);
      if (rc == ARCHIVE_EOF) return nullptr;
      if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) return entry;
      if (rc != ARCHIVE_RETRY) fault();
    }
  }
  // The entry's data: at most `max` bytes, 0 at their end. throws EntryDamaged.
  std::size_t read(void* buffer, std::size_t max) {
    const la_ssize_t n = archive_read_data(a_, buffer, max);
    if (n < 0) {
      broken_ = true;
      rethrow_own();
      throw EntryDamaged{reason_of(a_)};
    }
    return static_cast<std::size_t>(n);
  }
  // Moves over the rest of the entry's data. throws ForeignFault.
  void skip() {
    if (archive_read_data_skip(a_) != ARCHIVE_OK) fault();
  }
  // The bytes of the file read so far (the progress bar's position).
  std::uint64_t position() const {
    const la_int64_t n = archive_filter_bytes(a_, -1);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  std::uint64_t file_size() const { return file_.size(); }
  // An entry's data failed: the library is not asked anything more (some of its readers are
  // not safe to go on after that).
  bool broken() const { return broken_; }
  bool raw() const { return archive_format(a_) == ARCHIVE_FORMAT_RAW; }
  bool seven_zip() const { return archive_format(a_) == ARCHIVE_FORMAT_7ZIP; }
  // Names that are not UTF-8 are in the OEM code page (zip, rar, cab: written by DOS-era
  // tools and Explorer), else in the ANSI one.
  bool oem_names() const {
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_ZIP || format == ARCHIVE_FORMAT_RAR ||
           format == ARCHIVE_FORMAT_RAR_V5 || format == ARCHIVE_FORMAT_CAB;
  }
  std::string_view kind() const { return kind_; }
  // Formats whose names may be stored as bytes of no stated code page (7z and rar5 store
  // Unicode).
  bool byte_names() const {
    const int format = archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK;
    return oem_names() || format == ARCHIVE_FORMAT_TAR || format == ARCHIVE_FORMAT_CPIO ||
           format == ARCHIVE_FORMAT_ISO9660;
  }

 private:
  static std::string_view kind_of(platform::File& file) {
    const std::string_view kind = format::foreign_signature(head_of(file));
    file.seek(0);
    return kind;
  }
  static bool is_compression(std::string_view kind) {
    return kind == "gz" || kind == "bz2" || kind == "xz" || kind == "zst" || kind == "lz4" ||
           kind == "Z";
  }
  [[noreturn]] void fault() {
    rethrow_own();
    throw ForeignFault{reason_of(a_)};
  }
  // A failure of our own file under the library (a read error) is thrown as it was.
  void rethrow_own() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }
  static la_ssize_t read_callback(archive*, void* self, const void** buffer) {
    auto& me = *static_cast<ForeignReader*>(self);
    try {
      *buffer = me.buffer_.data();
      return static_cast<la_ssize_t>(me.file_.read(me.buffer_.data(), me.buffer_.size()));
    } catch (...) {
      me.error_ = std::current_exception();
      return ARCHIVE_FATAL;
    }
  }
  static la_int64_t seek_callback(archive*, void* self, la_int64_t offset, int whence) {
    auto& me = *static_cast<ForeignReader*>(self);
    try {
      const auto size = static_cast<la_int64_t>(me.file_.size());
      const la_int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<la_int64_t>(me.file_.tell())
                                                   : size;
      const la_int64_t to = base + offset;
      if (to < 0) return ARCHIVE_FATAL;
      me.file_.seek(static_cast<std::uint64_t>(std::min(to, size)));
      return std::min(to, size);
    } catch (...) {
      me.error_ = std::current_exception();
      return ARCHIVE_FATAL;
    }
  }
  static la_int64_t skip_callback(archive*, void* self, la_int64_t request) {
    auto& me = *static_cast<ForeignReader*>(self);
    try {
      const std::uint64_t at = me.file_.tell();
      const std::uint64_t to =
          std::min<std::uint64_t>(me.file_.size(), at + static_cast<std::uint64_t>(std::max<la_int64_t>(request, 0)));
      me.file_.seek(to);
      return static_cast<la_int64_t>(to - at);
    } catch (...) {
      me.error_ = std::current_exception();
      return ARCHIVE_FATAL;
    }
  }

  platform::File file_;
  std::vector<unsigned char> buffer_;
  std::string_view kind_;
  archive* a_;
  std::exception_ptr error_;
  bool broken_ = false;
};

// The entry's data for EntryData: the library's decoded bytes, the bar moved as they come.
// An entry must decode to exactly the size its header gives: once that many bytes have been
// handed on, the data must end there (a stream that says more, such as a zip bomb that lies
// about its size, is a damaged entry, found before the last bytes go to the visitor; and the
// library checks the stream's own CRC at its end).
class ForeignSource final : public DataSource {
 public:
  ForeignSource(ForeignReader& reader, platform::Ui* progress)
      : reader_(reader), progress_(progress) {}
  // The next entry, of `size` bytes: an entry of none is checked for its end at once.
  void begin_entry(std::uint64_t size) {
    left_ = size;
    if (size == 0) require_end();
  }
  std::size_t read_data(void* buffer, std::size_t max) override {
    const std::size_t n = reader_.read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(max, left_)));
    if (n == 0) throw EntryDamaged{std::string(msg::kForeignDataEnds)};
    left_ -= n;
    if (left_ == 0) require_end();
    if (progress_ && reader_.position() >= shown_at_ + kProgressStep) {
      shown_at_ = reader_.position();
      progress_->set_progress(shown_at_);
    }
    return n;
  }
  void skip_data(std::uint64_t count) override {
    if (count > 0) reader_.skip();
  }

 private:
  void require_end() {
    unsigned char more = 0;
    if (reader_.read(&more, 1) != 0) throw EntryDamaged{std::string(msg::kMoreDataThanRecord)};
  }

  ForeignReader& reader_;
  platform::Ui* progress_;
  std::uint64_t shown_at_ = 0;
  std::uint64_t left_ = 0;
};

// Passwords that opened an archive, by its path, until the front end's piece of work ends.
std::mutex passwords_mutex;
std::map<std::string, std::string>& passwords() {
  static std::map<std::string, std::string> known;
  return known;
}

std::vector<std::string> passwords_for(const std::string& path) {
  std::lock_guard lock(passwords_mutex);
  const auto found = passwords().find(path);
  if (found == passwords().end()) return {};
  return {found->second};
}

// True when UTF-8 text holds a character of three or four bytes.
bool has_wide_utf8(std::string_view utf8) {
  return std::any_of(utf8.begin(), utf8.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0xE0; });
}

// The entry's name as UTF-8. A name stored as bytes (tar, cpio, Rock Ridge, a zip without its
// UTF-8 flag) comes back from the library as those bytes, even on Windows, where it passed
// through the ANSI code page and back: when they are UTF-8 (the names of Linux's and macOS's
// tools) they are the name. Otherwise the library's own conversion (the Unicode names of 7z,
// rar5, Joliet, flagged zips; an OEM-coded zip on Windows), and where it has none the stored
// bytes in the archive's 8-bit code page (cp866 for zip, rar and cab). Bytes of the ANSI code
// page that happen to be UTF-8 are too rare in names to weigh against this.
std::string name_of(archive_entry* entry, const ForeignReader& reader) {
  const char* stored = archive_entry_pathname(entry);
  if (stored && format::is_utf8(stored)) return stored;
  // The library's own conversion: on Windows its wide text (its narrow forms there pass through
  // the ANSI code page with best-fit characters).
#ifdef _WIN32
  const wchar_t* wide = archive_entry_pathname_w(entry);
  const std::optional<std::string> converted =
      wide ? std::optional<std::string>(platform::codepage::narrow(wide)) : std::nullopt;
#else
  const char* utf8 = archive_entry_pathname_utf8(entry);
  const std::optional<std::string> converted =
      utf8 ? std::optional<std::string>(utf8) : std::nullopt;
#endif
  if (converted) {
    // On Windows the library reads a name stored as bytes in the OEM code page: taken back,
    // they may be the UTF-8 of Linux's and macOS's tools. Only UTF-8 of one- and two-byte
    // characters (Latin, Cyrillic, Greek...) is believed: a real cp866 name is never that, and
    // a Unicode name that happens to give valid UTF-8 this way gives characters of three bytes.
    if (reader.byte_names())
      if (const auto bytes = platform::codepage::oem_bytes(*converted);
          bytes && *bytes != *converted && format::is_utf8(*bytes) && !has_wide_utf8(*bytes))
        return *bytes;
    return *converted;
  }
  if (!stored) return {};
  const std::string_view bytes(stored);
  return reader.oem_names() ? format::oem_866_to_utf8(bytes) : platform::codepage::from_archive(bytes);
}

// The name of the one entry of a single compressed file without a stored name: the file's
// name without its compression's extension.
std::string raw_entry_name(const std::string& path) {
  std::string name(format::file_name_part(path));
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::string_view kCompressions[] = {"gz", "bz2", "xz", "zst", "lz4", "z",
                                                         "lzma"};
    if (std::find(std::begin(kCompressions), std::end(kCompressions), extension) !=
        std::end(kCompressions))
      return name.substr(0, dot);
  }
  return name + ".out";
}

// "\" and the levels of a stored name, split at "/" (and "\", a separator to Windows): "."
// levels, doubled separators and a folder's trailing "/" dropped. An absolute name keeps an
// empty first level, and ".." stays: the entry check refuses both. "" for the archive's own
// top ("./").
std::string relative_of(std::string_view name) {
  std::string relative;
  const bool absolute = !name.empty() && (name.front() == '/' || name.front() == kSeparator);
  if (absolute) relative += kSeparator;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view level = name.substr(at, end - at);
    if (!level.empty() && level != ".") {
      relative += kSeparator;
      relative += level;
    }
    at = end + 1;
  }
  if (relative.size() == (absolute ? 1u : 0u)) return "";
  return relative;
}

// The attribute word of an entry: a folder, else an archived file, read-only when its owner
// may not write it.
std::uint32_t attributes_of(archive_entry* entry, bool folder) {
  if (folder) return 0x10;
  std::uint32_t attributes = 0x20;
  const auto permissions = archive_entry_perm(entry);  // 0: none stored
  if (permissions != 0 && (permissions & 0200) == 0) attributes |= 1;
  return attributes;
}

// The decoded size of a single compressed file, which its header does not hold: read once.
std::uint64_t measured_size(const std::string& path) {
  ForeignReader reader(path, passwords_for(path));
  if (!reader.next()) return 0;
  std::vector<unsigned char> block(kReadBlock);
  std::uint64_t size = 0;
  for (std::size_t n; (n = reader.read(block.data(), block.size())) > 0;) size += n;
  return size;
}

}  // namespace

bool is_foreign_archive(const std::string& path) {
  try {
    platform::File file(path, platform::File::Mode::Read);
    if (ops::looks_like_archive(file)) return false;
    file.seek(0);
    return !format::foreign_signature(head_of(file)).empty();
  } catch (...) {
    return false;
  }
}

ops::Outcome walk_foreign(const WalkOptions& options, RecordVisitor& visitor, platform::Ui& ui) {
  const std::string& path = options.first_volume;
  const platform::codepage::LibraryCharacters utf8;
  std::string entry_name;  // the stored name of the entry in hand, for messages
  bool failed = false;
  const auto unreadable = [&](const std::string& words) {
    if (!visitor.take_unreadable_rest(entry_name, words, false)) {
      ui.show_message(words);
      return ops::Outcome::Failed;
    }
    visitor.end_of_records();
    return visitor.failed() ? ops::Outcome::Failed : ops::Outcome::Done;
  };
  try {
    ForeignReader reader(path, passwords_for(path));
    platform::Ui* progress = options.show_progress ? &ui : nullptr;
    if (progress) {
      ui.set_caption(std::string(options.caption) +
                     format::printable(format::file_name_part(path)));
      ui.set_progress_max(reader.file_size());
      ui.set_progress(0);
    }
    ForeignSource source(reader, progress);
    std::unordered_set<std::string> folders;  // handed on already
    while (archive_entry* header = reader.next()) {
      entry_name.clear();
      Record record;
      const bool folder = archive_entry_filetype(header) == AE_IFDIR;
      record.path = reader.raw() && !archive_entry_pathname(header) ? raw_entry_name(path)
                                                                     : name_of(header, reader);
      if (reader.raw() && record.path == "data") record.path = raw_entry_name(path);
      entry_name = record.path;
      record.relative = relative_of(record.path);
      record.tag = folder ? format::kFolderTag : format::kFileTag;
      record.attributes = attributes_of(header, folder);
      if (archive_entry_mtime_is_set(header)) {
        record.exact_time = platform::fs::local_time_of_unix(archive_entry_mtime(header));
      } else if (reader.raw()) {
        // A compressed file without a date of its own keeps the date of the file, as gunzip does.
        record.exact_time = platform::fs::last_write_time(path);
      }
      if (record.exact_time) record.file.time = format::time_text(*record.exact_time);
      if (record.relative.empty() || (folder && !folders.insert(record.relative).second)) {
        reader.skip();
        continue;
      }
      // Many archives name a file without the folders it lies in: each is handed on before
      // the first entry inside it, as a .kzv archive has them.
      if (format::is_safe_relative_path(record.relative)) {
        for (std::size_t at = record.relative.find(kSeparator, 1); at != std::string::npos;
             at = record.relative.find(kSeparator, at + 1)) {
          std::string level = record.relative.substr(0, at);
          if (!folders.insert(level).second) continue;
          Record implied;
          implied.tag = format::kFolderTag;
          implied.attributes = attributes_of(header, true);
          implied.path = level.substr(1);
          std::replace(implied.path.begin(), implied.path.end(), kSeparator, '/');
          implied.relative = std::move(level);
          visitor.folder(implied);
        }
      }
      const bool link = archive_entry_hardlink(header) != nullptr ||
                        archive_entry_filetype(header) == AE_IFLNK;
      if (link || (!folder && archive_entry_filetype(header) != AE_IFREG)) {
        visitor.not_extracted(record, link ? msg::link_not_extracted(record.path)
                                           : msg::special_not_extracted(record.path));
        reader.skip();
        visitor.after_record(reader.position());
        if (visitor.enough()) break;
        continue;
      }
      if (folder) {
        visitor.folder(record);
      } else {
        std::uint64_t size = archive_entry_size_is_set(header)
                                 ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(header), 0))
                                 : 0;
        if (reader.raw()) size = measured_size(path);
        record.file.size = size;
        record.file.size_text = std::to_string(size);
        record.file.packed_size = size;
        EntryData data(source, size);
        data.set_plain();
        try {
          source.begin_entry(size);
          visitor.file(record, data);
        } catch (const EntryDamaged& damage) {
          const std::string words = msg::damaged_entry(record.path, damage.reason);
          if (!visitor.take_damaged(record.path, words)) {
            ui.show_message(words);
            failed = true;
            if (!visitor.go_on_after_damage()) return ops::Outcome::Failed;
          }
        }
        if (reader.broken()) {
          entry_name.clear();
          return unreadable(msg::damaged_foreign_archive(path, msg::kForeignDamaged));
        }
        if (data.remaining() > 0) reader.skip();
      }
      visitor.after_record(reader.position());
      if (visitor.enough()) break;
    }
    entry_name.clear();
    visitor.end_of_records();
  } catch (const ForeignFault& fault) {
    return unreadable(entry_name.empty() ? msg::damaged_foreign_archive(path, fault.reason)
                                         : msg::damaged_entry(entry_name, fault.reason));
  } catch (const EntryDamaged& damage) {
    return unreadable(msg::damaged_entry(damage.entry.empty() ? entry_name : damage.entry, damage.reason));
  } catch (const AbortRequested&) {
    return ops::Outcome::Aborted;
  } catch (const platform::OsError& error) {
    if (error.path() == path) return unreadable(msg::cannot_read(error.path(), error.reason()));
    ui.show_message(msg::cannot_write(error.path(), error.reason()));
    return ops::Outcome::Failed;
  } catch (const WriteFailure& error) {
    ui.show_message(msg::cannot_write(error.path, error.reason));
    return ops::Outcome::Failed;
  } catch (const std::bad_alloc& error) {
    ui.show_message(msg::cannot_write(entry_name, msg::error_reason(error)));
    return ops::Outcome::Failed;
  } catch (const std::exception& error) {
    ui.show_message(msg::error_text(error));
    return ops::Outcome::Failed;
  }
  return failed || visitor.failed() ? ops::Outcome::Failed : ops::Outcome::Done;
}

bool foreign_password_ok(const std::string& path, platform::Ui& ui, const ops::PasswordTexts& texts) {
  const platform::codepage::LibraryCharacters utf8;
  // The first encrypted entry with data (by its number), where a password shows itself right
  // or wrong.
  std::optional<std::size_t> probe;
  try {
    ForeignReader reader(path, {});
    std::size_t number = 0;
    bool seven_zip = reader.seven_zip();
    while (archive_entry* header = reader.next()) {
      seven_zip = reader.seven_zip();
      if (archive_entry_is_data_encrypted(header) || archive_entry_is_metadata_encrypted(header)) {
        if (seven_zip) {
          ui.show_message(msg::foreign_unreadable(path, msg::kEncrypted7z));
          return false;
        }
        if (!probe || archive_entry_size(header) > 0) probe = number;
        if (archive_entry_size(header) > 0) break;
      }
      ++number;
    }
    if (!probe) return true;
  } catch (const ForeignFault& fault) {
    // The library cannot read an encrypted 7z header: say what it is.
    const bool encrypted = mentions(fault.reason, "ncrypt");
    ui.show_message(encrypted ? msg::foreign_unreadable(path, msg::kEncrypted7z)
                              : msg::damaged_foreign_archive(path, fault.reason));
    return false;
  } catch (const platform::OsError& error) {
    ui.show_message(msg::cannot_read(path, error.reason()));
    return false;
  } catch (const std::exception& error) {
    ui.show_message(msg::error_text(error));
    return false;
  }
  return ops::ask_password(texts, ui, path, [&](const std::string& typed) {
    if (typed.empty()) return ops::PasswordAnswer::Wrong;
    try {
      ForeignReader reader(path, {typed});
      for (std::size_t number = 0; number < *probe; ++number) reader.next();
      reader.next();
      std::vector<unsigned char> block(4096);
      reader.read(block.data(), block.size());
    } catch (const EntryDamaged& damage) {
      if (damage.reason.starts_with(msg::kForeignWrongPassword)) return ops::PasswordAnswer::Wrong;
      // Another fault is the readers' to name.
    } catch (...) {
    }
    std::lock_guard lock(passwords_mutex);
    passwords()[path] = typed;
    return ops::PasswordAnswer::Right;
  });
}

void forget_foreign_passwords() {
  std::lock_guard lock(passwords_mutex);
  for (auto& [path, password] : passwords()) platform::crypto::wipe(password);
  passwords().clear();
}

bool check_before_extract(const std::string& archive, platform::Ui& ui) {
  if (is_foreign_archive(archive))
    return foreign_password_ok(archive, ui, ops::archive_password_texts());
  return ops::check_before_extract(archive, ui);
}

bool password_ok(const std::string& archive, platform::Ui& ui) {
  if (is_foreign_archive(archive))
    return foreign_password_ok(archive, ui, ops::archive_password_texts());
  return ops::password_ok(archive, ui);
}

}  // namespace tarvik::unpack
