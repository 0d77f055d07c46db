// The bytes of a volume: header, records, size fields, tails, journal entries, checksums,
// and the reader's refusal of damaged fields.
#include <gtest/gtest.h>

#include "format/crc.h"
#include "format/fields.h"
#include "format/journal_entry.h"
#include "format/layout.h"
#include "format/password.h"
#include "format/records.h"
#include "format/time_text.h"
#include "test_support.h"

using namespace std::string_literals;
namespace f = tarvik::format;


// a.txt holding "hello", packed from C:\Work: one volume of 151 bytes.
TEST(VolumeBytes, WorkedExample) {
  // The volume's size of 151 depends on zlib_of giving exactly 13 bytes for "hello"; this stops
  // the test early if the compressor output differs.
  std::string packed = tarvik::test::zlib_of("hello");
  ASSERT_EQ(packed.size(), 13u);
  // Parts are added in the order of a volume. The CRC is taken over everything written so far and
  // added last as text.
  std::string volume = f::header_bytes("C:\\Work");
  volume += f::file_record_head("C:\\Work\\a.txt", 32, "08.12.2026 14:05");
  volume += f::size_fields(5, packed.size());
  volume += packed;
  f::Tail tail;
  tail.first_volume = true;
  tail.password_record = f::password_record("", "14:05:09", 'q', '7');
  volume += f::tail_bytes(tail);
  f::Crc32 crc;
  crc.update(volume);
  volume += f::crc_text(crc.value());
  // The sum is 47 for the header (10+24+3+3+7), 35 for the file record (1+3+13+2+16) and 11 for
  // the size fields. Then come 13 packed bytes and the tail: 'E', the 33-byte password record and
  // "D{A". That makes 140, and the 8 hex digits of the checksum bring it to 151.
  ASSERT_EQ(volume.size(), 151u);

  // Text fields are fixed-width, padded with a NUL and spaces. The version takes 10 characters,
  // the folder and path lengths take 3. The size fields follow the time. First comes the size's
  // digit count, then the size. Next is a base64 field giving the length of the base64 field after
  // it, which codes the packed size.
  std::string expected = "KZV V1.0\0 "s + volume.substr(10, 24) + "001" + "7\0 "s + "C:\\Work" +
                         "F" + "13\0"s + "C:\\Work\\a.txt" + "32" + "08.12.2026 14:05" + "1\0"s +
                         "5" + "NA==" + "MTM=" + packed + "E" + "K*)";
  EXPECT_EQ(volume.substr(0, expected.size()), expected);
  EXPECT_EQ(volume.substr(10, 24), f::kNotice);
  // The coded time text: length character, the two random characters, the rest; NUL; spaces.
  std::string coded = volume.substr(expected.size(), 30);
  // Characters 1 and 2 are the two random characters given to password_record, stored as they are.
  EXPECT_EQ(coded.substr(1, 2), "q7");
  // field_text cuts at the NUL, and decoding gives back the time passed in.
  EXPECT_EQ(f::decode_text(f::field_text(coded)), "14:05:09");
  // Bytes 140 to 142 end the tail, just before the 8 checksum characters at 143.
  EXPECT_EQ(volume.substr(140, 3), "D{A");
  // The tail begins 45 bytes from the end, which matches tail_length(true, false).
  EXPECT_EQ(volume[151 - 45], 'E');
  // The zlib stream header for default compression, and below it a pinned last byte, so a
  // different compressor output shows up here and not as a wrong total.
  EXPECT_EQ(packed.substr(0, 2), "\x78\x9c");
  EXPECT_EQ(static_cast<unsigned char>(packed.back()), 0x15);
}

TEST(VolumeBytes, SizeFields) {
  // The digit count is NUL-padded to two characters while it has one digit.
  EXPECT_EQ(f::size_fields(5000, 1234), "4\0"s "5000" "OA==" "MTIzNA==");
  EXPECT_EQ(f::size_fields(0, 8), "1\0"s "0" "NA==" "OA==");
  // Ten or more digits: two digits, no NUL; seven-digit compressed sizes take 12 characters.
  EXPECT_EQ(f::size_fields(1234567890, 1234567), "10" "1234567890" "MTI=" "MTIzNDU2Nw==");
}

// Only some attribute bits are kept. Among them, 1, 2, 4, 16 and 32 are kept, so 39 stays 39. Bits
// 0x80, 0x400 and 0x2000 are dropped. The text never exceeds kAttributesWidth.
TEST(VolumeBytes, AttributeWordsMaskedToMeaningfulBits) {
  struct Case {
    std::uint32_t word;
    std::string text;
  } cases[] = {{32, "32"}, {16, "16"}, {33, "33"}, {39, "39"}, {128, "0"}, {0x2020, "32"},
               {0x80 | 1, "1"}, {0x400 | 16, "16"}};
  for (const auto& c : cases) {
    EXPECT_EQ(f::attributes_text(c.word), c.text) << c.word;
    EXPECT_LE(f::attributes_text(c.word).size(), f::kAttributesWidth);
  }
}

TEST(VolumeBytes, FolderRecordAndTails) {
  // A folder record is the tag, the 3-character path length, the path and the attributes, with no
  // time or size fields.
  EXPECT_EQ(f::folder_record("C:\\d\\sub", 16), "G" "8\0 "s "C:\\d\\sub" "16");
  std::string record(33, 'p');
  // The aggregate order is: first_volume, an optional number (written as a 10-character field),
  // the password record, and a flag that changes "D{A" to "D{C".
  f::Tail later{false, std::nullopt, "", false};
  EXPECT_EQ(f::tail_bytes(later), "ED{A");
  f::Tail continued{true, 123456, record, true};
  EXPECT_EQ(f::tail_bytes(continued), "E" "123456\0   "s + record + "D{C");
  EXPECT_EQ(f::tail_bytes(continued).size() + f::kChecksumWidth, f::kSelfExtractingTailBytes);
  // Each length includes the 8-character checksum: "ED{A" plus 8 is 12. The 33-byte password
  // record makes 45, and the 10-character number field makes 55.
  EXPECT_EQ(f::tail_length(false, false), 12u);
  EXPECT_EQ(f::tail_length(true, false), 45u);
  EXPECT_EQ(f::tail_length(true, true), 55u);
}

TEST(TimeText, MinutesAndMidnight) {
  // Time is kept to the minute. Seconds are dropped, never rounded.
  EXPECT_EQ(f::time_text({2026, 12, 8, 14, 5, 9}), "08.12.2026 14:05");
  EXPECT_EQ(f::time_text({2026, 1, 2, 3, 4, 59}), "02.01.2026 03:04");  // dropped, not rounded
  // Only a time of exactly 00:00:00 leaves out the clock. One second past midnight keeps "00:00".
  EXPECT_EQ(f::time_text({2026, 12, 8, 0, 0, 0}), "08.12.2026");
  EXPECT_EQ(f::time_text({2026, 12, 8, 0, 0, 1}), "08.12.2026 00:00");
  // fixed_field pads the 10-character date to 16 with a NUL, then spaces.
  EXPECT_EQ(f::fixed_field(f::time_text({2026, 12, 8, 0, 0, 0}), 16), "08.12.2026\0     "s);
  EXPECT_EQ(f::parse_time_text("08.12.2026 14:05"),
            (tarvik::platform::fs::LocalTime{2026, 12, 8, 14, 5, 0}));
  // A date alone reads back as midnight. Seconds read back as 0 either way.
  EXPECT_EQ(f::parse_time_text("08.12.2026"),
            (tarvik::platform::fs::LocalTime{2026, 12, 8, 0, 0, 0}));
  // Refused: empty text, a one-digit day, month 13, hour 24, the wrong date or time separator, and
  // a missing space.
  for (const char* bad : {"", "8.12.2026 14:05", "08.13.2026 14:05", "08.12.2026 24:00",
                          "08/12/2026 14:05", "08.12.2026 14.05", "08.12.2026x14:05"})
    EXPECT_FALSE(f::parse_time_text(bad)) << bad;
}

TEST(Journal, EntriesReadBackwards) {
  // The length field counts everything before it, the tag, brackets and path: 1+1+8+1 = 11. It is
  // written as 3 characters, so the entry is 14 long and a reader at the end can step back by it.
  auto eight = f::journal_entry('F', "C:\\a.txt");  // 8-character path
  ASSERT_TRUE(eight);
  EXPECT_EQ(*eight, "F<C:\\a.txt>11\0"s);
  EXPECT_EQ(eight->size(), 14u);
  auto six = f::journal_entry('G', "C:\\ab\\");
  EXPECT_EQ(*six, "G<C:\\ab\\>9\0 "s);
  // Lengths read as up to three digits padded by NUL and space.
  EXPECT_EQ(f::parse_journal_length("11\0"s), 11u);
  EXPECT_EQ(f::parse_journal_length("9\0 "s), 9u);
  // A 997-character path would need the four-digit length 1000, so the plain entry is refused.
  EXPECT_FALSE(f::journal_entry('F', std::string(997, 'x')));
  // Refused: non-digits, a length of 2 (too small for any entry), an all-NUL field, and four
  // digits.
  for (std::string bad : {"abc"s, "2\0 "s, "\0\0\0"s, "1000"s})
    EXPECT_FALSE(f::parse_journal_length(bad));
}

// A record is one entry of the plain form while its path fits; a longer path goes in pieces,
// a replaced file takes two entries, and every path comes back byte for byte.
TEST(Journal, RecordsHoldEveryPathExactly) {
  // 2104 characters with a space inside, so that it goes in several pieces.
  const std::string long_path = "C:\\" + std::string(600, 'a') + " " + std::string(1500, 'b');
  struct Case {
    char tag;
    std::string path;
    std::string aside;
  };
  const Case cases[] = {
      {'F', "C:\\a.txt", ""},
      {'G', "C:\\ab\\", ""},
      {'F', std::string("C:\\") + std::string(993, 'x'), ""},  // 996: the most one entry holds
      {'F', std::string("C:\\") + std::string(994, 'x'), ""},  // 997: two entries
      {'F', long_path, ""},
      {'R', "C:\\notes.txt", "C:\\notes.txt.tzb"},
      {'R', long_path, long_path + ".tzb"},
  };
  std::string journal;
  for (const auto& c : cases) {
    // A replaced file is written with journal_replaced, as an R entry for the path followed by an
    // A entry for the copy set aside.
    auto bytes = c.tag == 'R' ? f::journal_replaced(c.path, c.aside) : f::journal_record(c.tag, c.path);
    ASSERT_TRUE(bytes) << c.path.size();
    journal += *bytes;
  }
  EXPECT_EQ(f::journal_record('F', "C:\\a.txt"), "F<C:\\a.txt>11\0"s);
  // The A entry is a separate entry of its own, with its own length field.
  EXPECT_EQ(f::journal_replaced("C:\\a", "C:\\b"), "R<C:\\a>7\0 A<C:\\b>7\0 "s);
  // parse_journal joins the pieces and the R/A pairs back together. The count must equal the
  // number of cases, so no piece or A entry is counted as a record.
  auto records = f::parse_journal(journal);
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].tag, cases[i].tag) << i;
    EXPECT_EQ(records[i].path, cases[i].path) << i;
    EXPECT_EQ(records[i].aside, cases[i].aside) << i;
  }
  // Paths an entry cannot hold as they are: refused, never cut.
  for (std::string bad : {"C:\\notes "s, " C:\\x"s, "C:\\a>b"s, "C:\\x\t"s, ""s,
                          "C:\\" + std::string(2000, ' ') + "x"})
    EXPECT_FALSE(f::journal_record('F', bad)) << bad;
}

// Reading stops at the first entry that is not whole: what its writer was appending when it
// died names nothing that exists yet.
TEST(Journal, ReadingStopsAtATornEnd) {
  // Two whole entries, read back after each torn ending is added.
  const std::string good = "F<C:\\a.txt>11\0"s + "G<C:\\ab\\>9\0 "s;
  // Each ending is something a crash can leave: no length field, a wrong length, an R without its
  // A, an A or "+" piece with nothing after it, a length too small. Each one is dropped, and both
  // good records stay.
  for (std::string tail : {""s, "xyz"s, "999"s, "F<C:\\b>"s, "F<C:\\b>7"s, "F<C:\\b>9\0 "s,
                           "1\0 "s, "R<C:\\r>7\0 "s, "+<C:\\piece>11\0"s, "A<C:\\b>7\0 "s}) {
    auto records = f::parse_journal(good + tail);
    ASSERT_EQ(records.size(), 2u) << tail;
    EXPECT_EQ(records[1].path, "C:\\ab\\");
  }
}

// The register update, one byte at a time through the 256-entry table.
static std::uint32_t table_crc(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  // A separate reference: the reflected CRC-32 table for 0xEDB88320, built on the first call. The
  // register goes in and comes back without the final inversion.
  static std::uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    built = true;
  }
  // Each byte is XORed into the low byte of the register, which selects the table entry. That
  // entry is XORed with the register shifted right by 8.
  for (std::size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xFF];
  return crc;
}

TEST(Checksum, ZlibEqualsTheTableDrivenDefinition) {
  std::string data;
  // 40000 varied bytes. The lengths tried below include 32768, which still fits UpdateCRC32's
  // 16-bit length.
  for (int i = 0; i < 40000; ++i) data += static_cast<char>((i * 7919) >> 3);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (std::size_t n : {0u, 1u, 9u, 32768u}) {
    EXPECT_EQ(f::UpdateCRC32(0xFFFFFFFFu, p, static_cast<std::uint16_t>(n)),
              table_crc(0xFFFFFFFFu, p, n));
    // A second start value shows that UpdateCRC32 uses the register it is given and does not
    // assume all-ones.
    EXPECT_EQ(f::UpdateCRC32(0x12345678u, p, static_cast<std::uint16_t>(n)),
              table_crc(0x12345678u, p, n));
  }
  f::Crc32 running;
  running.update(data.substr(0, 1000));
  running.update(data.substr(1000));
  // Crc32 starts at all-ones, carries its register across split updates and inverts it in value().
  EXPECT_EQ(running.value(), ~table_crc(0xFFFFFFFFu, p, data.size()));
  EXPECT_EQ(f::crc_text(0x00A1B2C3u), "00A1B2C3");
  // crc_text writes eight uppercase hex digits, leading zeros included. 0xCBF43926 is the standard
  // CRC-32 check value for "123456789".
  EXPECT_EQ(f::crc_text(0xCBF43926u), "CBF43926");
  f::Crc32 check;
  check.update("123456789");
  EXPECT_EQ(check.value(), 0xCBF43926u);
}

TEST(Reader, ReadsWhatTheWriterWrote) {
  std::string bytes = f::header_bytes("C:\\") + f::file_record_head("C:\\a.txt", 33, "08.12.2026") +
                      f::size_fields(5000, 1234) + f::folder_record("C:\\d", 16);
  tarvik::platform::MemorySource source(bytes);
  f::FieldReader reader(source, bytes.size());
  auto header = f::read_header(reader);
  EXPECT_TRUE(f::version_ok(header.version));
  EXPECT_EQ(header.volume_number, "001");
  EXPECT_EQ(header.source_folder, "C:\\");
  // raw(1) takes the record's tag, then read_entry_head is told which tag was found.
  EXPECT_EQ(reader.raw(1), "F");
  auto head = f::read_entry_head(reader, 'F');
  EXPECT_EQ(head.path, "C:\\a.txt");
  EXPECT_EQ(head.attributes, 33u);
  auto fields = f::read_file_fields(reader);
  EXPECT_EQ(fields.time, "08.12.2026");
  EXPECT_EQ(fields.size, 5000u);
  EXPECT_EQ(fields.packed_size, 1234u);
  EXPECT_EQ(reader.raw(1), "G");
  EXPECT_EQ(f::read_entry_head(reader, 'G').path, "C:\\d");
  // The folder record's attributes were the last field, so nothing is left.
  EXPECT_TRUE(reader.at_end());
  // The result keeps its leading backslash. A root folder already ends in one.
  EXPECT_EQ(f::relative_path("C:\\", "C:\\a.txt"), "\\a.txt");
  EXPECT_EQ(f::relative_path("C:\\Data", "C:\\Data\\sub\\a.txt"), "\\sub\\a.txt");
  // The base must end at a separator, so "C:\Database" is not under "C:\Data". A path on another
  // drive gives none as well.
  EXPECT_FALSE(f::relative_path("C:\\Data", "C:\\Database\\a.txt"));
  EXPECT_FALSE(f::relative_path("C:\\Data", "D:\\Data\\a.txt"));
}

// Each case damages one field of a file record. The reader is bounded by the byte count, so a
// damaged field must throw FormatError and not read past the end. The cases include a length of
// 999 for a 4-byte path, a two-digit count claiming 99 digits, and a coded size whose stated
// length runs past the data.
TEST(Reader, DamagedFieldsAreErrorsNotCrashes) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length not a number", "F" "x1\0"s "C:\\a"},
      {"path past the end", "F" "999"s "C:\\a"},
      {"huge size digits", "F" "4\0 "s "C:\\a" "32" "08.12.2026 14:05" "99" "1"},
      {"size not a number", "F" "4\0 "s "C:\\a" "32" "08.12.2026 14:05" "1\0"s "x" "NA==" "MTM="},
      {"code length not base64", "F" "4\0 "s "C:\\a" "32" "08.12.2026 14:05" "1\0"s "5" "N*==" "MTM="},
      {"coded size not a number", "F" "4\0 "s "C:\\a" "32" "08.12.2026 14:05" "1\0"s "5" "NA==" "eHl6"},
      {"coded size too long", "F" "4\0 "s "C:\\a" "32" "08.12.2026 14:05" "1\0"s "5" "OTk5" "MTM="},
      {"attributes not a number", "F" "4\0 "s "C:\\a" "ab"},
  };
  for (const auto& c : cases) {
    tarvik::platform::MemorySource source(c.bytes);
    f::FieldReader reader(source, c.bytes.size());
    EXPECT_THROW(
        {
          reader.raw(1);
          f::read_entry_head(reader, 'F');
          f::read_file_fields(reader);
        },
        f::FormatError)
        << c.what;
  }
}
