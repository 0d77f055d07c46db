// The bytes of a .zip: DOS times, local and central headers with their extra fields, Zip64 at
// every threshold (sizes, offsets, the count of entries), WinZip's AES field, the end records,
// and reading the end and the central names back.
#include "format/zip.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace std::string_literals;
namespace z = tarvik::format::zip;

namespace {

std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// A header's fields as a reader finds them, its extra fields by tag.
struct Parsed {
  std::uint64_t version_needed = 0, flags = 0, method = 0, time = 0, date = 0, crc = 0;
  std::uint64_t compressed_size = 0, size = 0, attributes = 0, offset = 0, made_by = 0;
  std::string name;
  std::map<std::uint16_t, std::string> extra;
  std::size_t bytes = 0;
};

void parse_extra(std::string_view extra, Parsed& p) {
  for (std::size_t at = 0; at < extra.size();) {
    const auto tag = static_cast<std::uint16_t>(le(extra, at, 2));
    const std::size_t n = le(extra, at + 2, 2);
    ASSERT_LE(at + 4 + n, extra.size()) << "extra field " << tag << " runs past the end";
    ASSERT_EQ(p.extra.count(tag), 0u) << "extra field " << tag << " twice";
    p.extra[tag] = std::string(extra.substr(at + 4, n));
    at += 4 + n;
  }
}

Parsed parse_local(std::string_view h) {
  Parsed p;
  EXPECT_EQ(le(h, 0, 4), z::kLocalHeaderSignature);
  p.version_needed = le(h, 4, 2);
  p.flags = le(h, 6, 2);
  p.method = le(h, 8, 2);
  p.time = le(h, 10, 2);
  p.date = le(h, 12, 2);
  p.crc = le(h, 14, 4);
  p.compressed_size = le(h, 18, 4);
  p.size = le(h, 22, 4);
  const std::size_t name = le(h, 26, 2), extra = le(h, 28, 2);
  p.name = std::string(h.substr(30, name));
  parse_extra(h.substr(30 + name, extra), p);
  p.bytes = 30 + name + extra;
  return p;
}

Parsed parse_central(std::string_view h) {
  Parsed p;
  EXPECT_EQ(le(h, 0, 4), z::kCentralHeaderSignature);
  p.made_by = le(h, 4, 2);
  p.version_needed = le(h, 6, 2);
  p.flags = le(h, 8, 2);
  p.method = le(h, 10, 2);
  p.time = le(h, 12, 2);
  p.date = le(h, 14, 2);
  p.crc = le(h, 16, 4);
  p.compressed_size = le(h, 20, 4);
  p.size = le(h, 24, 4);
  const std::size_t name = le(h, 28, 2), extra = le(h, 30, 2), comment = le(h, 32, 2);
  EXPECT_EQ(comment, 0u);
  EXPECT_EQ(le(h, 34, 2), 0u);  // disk
  p.attributes = le(h, 38, 4);
  p.offset = le(h, 42, 4);
  p.name = std::string(h.substr(46, name));
  parse_extra(h.substr(46 + name, extra), p);
  p.bytes = 46 + name + extra;
  return p;
}

z::Entry sample_file() {
  z::Entry e;
  e.name = "папка/отчёт.txt";
  e.method = z::kDeflated;
  e.time = z::dos_time({2025, 3, 4, 5, 6, 7});
  e.unix_time = 1741064767;
  e.crc = 0x12345678;
  e.compressed_size = 100;
  e.size = 250;
  e.offset = 4096;
  e.attributes = 0x21;  // read-only, archive
  return e;
}

}  // namespace

TEST(ZipBytes, DosTimes) {
  const struct {
    tarvik::platform::fs::LocalTime local;
    std::uint16_t time, date;
  } cases[] = {
      {{2025, 3, 4, 5, 6, 7}, (5 << 11) | (6 << 5) | 3, (45 << 9) | (3 << 5) | 4},  // odd seconds halve down
      {{1980, 1, 1, 0, 0, 0}, 0, (1 << 5) | 1},
      {{2107, 12, 31, 23, 59, 59}, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {{1979, 12, 31, 23, 59, 59}, 0, (1 << 5) | 1},                                       // too early
      {{1601, 1, 1, 0, 0, 0}, 0, (1 << 5) | 1},
      {{2108, 1, 1, 0, 0, 0}, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // too late
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local.year);
    EXPECT_EQ(z::dos_time(c.local), (z::DosTime{c.time, c.date}));
  }
}

// A file's local header byte for byte.
TEST(ZipBytes, LocalHeaderOfAFile) {
  z::Entry e;
  e.name = "a.txt";
  e.method = z::kDeflated;
  e.time = {0x28c3, 0x5a64};
  e.unix_time = 0x01020304;
  e.crc = 0xaabbccdd;
  e.compressed_size = 7;
  e.size = 5;
  const std::string expected = "PK\x03\x04"s + "\x14\x00"s + "\x00\x08"s + "\x08\x00"s + "\xc3\x28\x64\x5a"s +
                               "\xdd\xcc\xbb\xaa"s + "\x07\x00\x00\x00"s + "\x05\x00\x00\x00"s +
                               "\x05\x00"s + "\x09\x00"s + "a.txt" + "UT\x05\x00\x01\x04\x03\x02\x01"s;
  EXPECT_EQ(z::local_header(e), expected);
}

// Both headers of a file, a folder and an encrypted file: the fields, the UTF-8 flag, the kept
// attributes, the extended timestamp and the AES field.
TEST(ZipBytes, HeadersOfEachKind) {
  z::Entry file = sample_file();
  z::Entry folder;
  folder.name = "папка/пустая/";
  folder.time = file.time;
  folder.unix_time = file.unix_time;
  folder.attributes = 0x10 | 0x02 | 0x80;  // folder, hidden, and a bit a .zip does not keep
  folder.offset = 17;
  z::Entry encrypted = file;
  encrypted.encrypted = true;
  encrypted.compressed_size = 100 + z::kAesOverhead;
  z::Entry stored_encrypted = encrypted;
  stored_encrypted.method = z::kStored;

  const struct {
    const char* what;
    const z::Entry& entry;
    std::uint64_t version, flags, method, crc, attributes;
    std::string aes;  // the AES field's bytes, "" for none
  } cases[] = {
      {"file", file, 20, 0x800, 8, 0x12345678, 0x21, ""},
      {"folder", folder, 20, 0x800, 0, 0, 0x12, ""},
      {"encrypted", encrypted, 51, 0x801, 99, 0, 0x21, "\x02\x00" "AE" "\x03\x08\x00"s},
      {"stored, encrypted", stored_encrypted, 51, 0x801, 99, 0, 0x21, "\x02\x00" "AE" "\x03\x00\x00"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string local = z::local_header(c.entry), central = z::central_header(c.entry);
    const Parsed l = parse_local(local), r = parse_central(central);
    EXPECT_EQ(l.bytes, local.size());
    EXPECT_EQ(r.bytes, central.size());
    for (const Parsed* p : {&l, &r}) {
      EXPECT_EQ(p->version_needed, c.version);
      EXPECT_EQ(p->flags, c.flags);
      EXPECT_EQ(p->method, c.method);
      EXPECT_EQ(p->crc, c.crc) << "AE-2 stores no CRC";
      EXPECT_EQ(p->time, c.entry.time.time);
      EXPECT_EQ(p->date, c.entry.time.date);
      EXPECT_EQ(p->compressed_size, c.entry.compressed_size);
      EXPECT_EQ(p->size, c.entry.size);
      EXPECT_EQ(p->name, c.entry.name);
      EXPECT_EQ(p->extra.at(z::kTimestampTag), "\x01"s + "\x3f\x8a\xc6\x67"s);
      EXPECT_EQ(p->extra.count(z::kZip64Tag), 0u);
      if (c.aes.empty()) {
        EXPECT_EQ(p->extra.count(z::kAesTag), 0u);
      } else {
        EXPECT_EQ(p->extra.at(z::kAesTag), c.aes);
      }
    }
    EXPECT_EQ(r.made_by, 63u);  // an MS-DOS host: the attributes are Windows'
    EXPECT_EQ(r.attributes, c.attributes);
    EXPECT_EQ(r.offset, c.entry.offset);
  }
}

// Zip64 at each threshold: a local header names both sizes or none; a central header names
// exactly the fields that do not fit, in the order size, compressed size, offset.
TEST(ZipBytes, Zip64WhereAValueDoesNotFit) {
  constexpr std::uint64_t kMax = 0xFFFFFFFF;
  const struct {
    const char* what;
    std::uint64_t size, compressed, offset;
    bool local_zip64;
    std::vector<std::uint64_t> central_zip64;
  } cases[] = {
      {"all small", 1000, 500, 0, false, {}},
      {"just under", kMax - 1, kMax - 1, kMax - 1, false, {}},
      {"size at the marker", kMax, 5000, 0, true, {kMax}},
      {"size over 4 GiB", 5ull << 30, 4000000, 7, true, {5ull << 30}},
      {"both sizes over", 6ull << 30, (5ull << 30) + 3, 100, true, {6ull << 30, (5ull << 30) + 3}},
      {"offset at the marker", 10, 10, kMax, false, {kMax}},
      {"offset over 4 GiB", 10, 10, 9ull << 30, false, {9ull << 30}},
      {"everything over", 1ull << 33, (1ull << 33) + 1, 1ull << 40, true, {1ull << 33, (1ull << 33) + 1, 1ull << 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    z::Entry e = sample_file();
    e.size = c.size;
    e.compressed_size = c.compressed;
    e.offset = c.offset;
    const Parsed l = parse_local(z::local_header(e)), r = parse_central(z::central_header(e));
    const bool any = c.local_zip64 || !c.central_zip64.empty();
    EXPECT_EQ(l.version_needed, any ? 45u : 20u);
    EXPECT_EQ(r.version_needed, l.version_needed);
    if (c.local_zip64) {
      EXPECT_EQ(l.size, kMax);
      EXPECT_EQ(l.compressed_size, kMax);
      const std::string& field = l.extra.at(z::kZip64Tag);
      ASSERT_EQ(field.size(), 16u);
      EXPECT_EQ(le(field, 0, 8), c.size);
      EXPECT_EQ(le(field, 8, 8), c.compressed);
    } else {
      EXPECT_EQ(l.extra.count(z::kZip64Tag), 0u);
      EXPECT_EQ(l.size, c.size);
      EXPECT_EQ(l.compressed_size, c.compressed);
    }
    EXPECT_EQ(r.size, std::min(c.size, kMax));
    EXPECT_EQ(r.compressed_size, std::min(c.compressed, kMax));
    EXPECT_EQ(r.offset, std::min(c.offset, kMax));
    if (c.central_zip64.empty()) {
      EXPECT_EQ(r.extra.count(z::kZip64Tag), 0u);
    } else {
      const std::string& field = r.extra.at(z::kZip64Tag);
      ASSERT_EQ(field.size(), 8 * c.central_zip64.size());
      for (std::size_t i = 0; i < c.central_zip64.size(); ++i)
        EXPECT_EQ(le(field, 8 * i, 8), c.central_zip64[i]) << "field " << i;
    }
  }
}

// The extended timestamp is written for times from 1970 to 2038 only.
TEST(ZipBytes, ExtendedTimestampOnlyWhereItFits) {
  const struct {
    std::int64_t time;
    bool written;
  } cases[] = {{0, true}, {1, true}, {0x7FFFFFFF, true}, {0x80000000, false}, {-1, false}, {-86400LL * 365 * 100, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    z::Entry e = sample_file();
    e.unix_time = c.time;
    for (const Parsed& p : {parse_local(z::local_header(e)), parse_central(z::central_header(e))}) {
      ASSERT_EQ(p.extra.count(z::kTimestampTag), c.written ? 1u : 0u);
      if (c.written) {
        EXPECT_EQ(le(p.extra.at(z::kTimestampTag), 1, 4), static_cast<std::uint64_t>(c.time));
      }
    }
  }
}

// The end: a plain end record while everything fits, else a Zip64 end record and its locator
// before it; read back either way.
TEST(ZipBytes, DirectoryEndAndReadingItBack) {
  constexpr std::uint64_t kMax = 0xFFFFFFFF;
  const struct {
    const char* what;
    std::uint64_t entries, offset, size;
    bool zip64;
  } cases[] = {
      {"empty archive", 0, 0, 0, false},
      {"small", 3, 500, 180, false},
      {"65534 entries", 0xFFFE, 1 << 20, 1 << 22, false},
      {"65535 entries", 0xFFFF, 1 << 20, 1 << 22, true},
      {"70000 entries", 70000, 1 << 20, 1 << 22, true},
      {"directory at 4 GiB", 10, kMax, 1000, true},
      {"directory beyond 4 GiB", 10, 5ull << 30, 1000, true},
      {"directory of 4 GiB", 10, 100, kMax, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string end = z::directory_end(c.entries, c.offset, c.size);
    ASSERT_EQ(end.size(), c.zip64 ? 98u : 22u);
    const std::string_view record = std::string_view(end).substr(end.size() - 22);
    EXPECT_EQ(le(record, 0, 4), z::kEndSignature);
    EXPECT_EQ(le(record, 8, 2), std::min<std::uint64_t>(c.entries, 0xFFFF));
    EXPECT_EQ(le(record, 10, 2), std::min<std::uint64_t>(c.entries, 0xFFFF));
    EXPECT_EQ(le(record, 12, 4), std::min(c.size, kMax));
    EXPECT_EQ(le(record, 16, 4), std::min(c.offset, kMax));
    EXPECT_EQ(le(record, 20, 2), 0u);

    // As an archive whose directory ends where the end begins.
    const auto read = z::read_end(std::string_view(end).substr(c.zip64 ? 56 : 0));
    ASSERT_TRUE(read);
    if (!c.zip64) {
      EXPECT_FALSE(read->zip64_end_offset);
      EXPECT_EQ(read->directory.entries, c.entries);
      EXPECT_EQ(read->directory.offset, c.offset);
      EXPECT_EQ(read->directory.size, c.size);
      continue;
    }
    ASSERT_TRUE(read->zip64_end_offset);
    EXPECT_EQ(*read->zip64_end_offset, c.offset + c.size);
    EXPECT_EQ(le(end, 12, 2), 63u);
    EXPECT_EQ(le(end, 14, 2), 45u);
    const auto directory = z::read_zip64_end(std::string_view(end).substr(0, 56));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->entries, c.entries);
    EXPECT_EQ(directory->offset, c.offset);
    EXPECT_EQ(directory->size, c.size);
  }
  // What is no end record is said to be none.
  const std::string plain = z::directory_end(1, 2, 3);
  for (std::string damaged : {plain.substr(1), "PK\x05\x07"s + plain.substr(4), plain + "x", ""s}) {
    EXPECT_FALSE(z::read_end(damaged)) << testing::PrintToString(damaged);
  }
  // A Zip64 end without its locator.
  const std::string wide = z::directory_end(70000, 1, 2);
  std::string no_locator = wide;
  no_locator[56] = 'X';
  EXPECT_FALSE(z::read_end(std::string_view(no_locator).substr(56)));
  EXPECT_FALSE(z::read_zip64_end(wide.substr(1)));

  // Another program's zip may end in a comment: the end record is the one whose comment
  // reaches the end, with junk (an end signature in the comment too) before it.
  for (const std::string& end : {plain, wide.substr(56)}) {
    std::string commented = "PK\x05\x06 junk" + end;
    const std::string comment = "комментарий PK\x05\x06";
    commented[commented.size() - 2] = static_cast<char>(comment.size());
    commented += comment;
    const auto read = z::read_end(commented);
    ASSERT_TRUE(read) << testing::PrintToString(commented);
    EXPECT_EQ(read->directory.entries, end == plain ? 1u : 0xFFFFu);
    EXPECT_EQ(read->zip64_end_offset.has_value(), end != plain);
    commented.pop_back();  // the comment no longer reaches the end
    EXPECT_FALSE(z::read_end(commented));
  }
}

TEST(ZipBytes, CentralNamesReadBackInOrder) {
  z::Entry file = sample_file(), folder = sample_file();
  folder.name = "папка/";
  file.offset = 1ull << 34;  // a Zip64 field too
  const std::string directory = z::central_header(folder) + z::central_header(file);
  std::vector<std::string> names;
  for (std::string_view rest = directory; !rest.empty();) {
    const auto header = z::read_central_name(rest);
    ASSERT_TRUE(header) << "at " << directory.size() - rest.size();
    names.emplace_back(header->name);
    rest.remove_prefix(header->bytes);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"папка/", "папка/отчёт.txt"}));
  // Cut short, or not a central header: none.
  EXPECT_FALSE(z::read_central_name(std::string_view(directory).substr(0, 45)));
  EXPECT_FALSE(z::read_central_name(std::string_view(directory).substr(0, z::central_header(folder).size() - 1)));
  EXPECT_FALSE(z::read_central_name(z::local_header(file)));
}

// Where a central header puts its entry, the Zip64 field read where the 32-bit values defer to
// it; how long a local header is.
TEST(ZipBytes, PlacesOfEntries) {
  const struct {
    const char* what;
    std::uint64_t offset, compressed_size, size;
  } cases[] = {
      {"small", 4096, 100, 250},
      {"offset beyond 4 GiB", 1ull << 34, 100, 250},
      {"sizes beyond 4 GiB", 4096, 5ull << 30, 6ull << 30},
      {"all beyond", 1ull << 34, 5ull << 30, 6ull << 30},
      {"only the size beyond", 4096, 100, 6ull << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    z::Entry e = sample_file();
    e.offset = c.offset;
    e.compressed_size = c.compressed_size;
    e.size = c.size;
    const std::string central = z::central_header(e);
    const auto place = z::read_central_place(central + "next");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->bytes, central.size());
    EXPECT_EQ(place->local_offset, c.offset);
    EXPECT_EQ(place->compressed_size, c.compressed_size);
    const std::string local = z::local_header(e);
    EXPECT_EQ(z::local_header_size(std::string_view(local).substr(0, z::kLocalHeaderBytes)), local.size());
  }
  // A deferred offset with no Zip64 field to hold it; no headers at all.
  z::Entry far = sample_file();
  far.offset = 1ull << 34;
  std::string central = z::central_header(far);
  const std::size_t extra_at = z::kCentralHeaderBytes + far.name.size();
  central[extra_at] = 'X';  // the Zip64 field's tag
  EXPECT_FALSE(z::read_central_place(central));
  std::string on_disk_2 = z::central_header(sample_file());
  on_disk_2[34] = 1;
  EXPECT_FALSE(z::read_central_place(on_disk_2));
  EXPECT_FALSE(z::read_central_place(z::local_header(far)));
  EXPECT_FALSE(z::local_header_size(z::central_header(far).substr(0, z::kLocalHeaderBytes)));
}
