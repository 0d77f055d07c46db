// Packing on several workers: the archive does not depend on the number of threads, a big file
// compressed in blocks is one sound zlib stream that unpacks exactly, a file that cannot be read
// in the middle ends the run with its message and leaves nothing, and Abort at any point of a
// threaded run leaves nothing.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "archive_reader.h"
#include "format/messages.h"
#include "ops/runner.h"
#include "pack/deflate.h"
#include "pack/packer.h"
#include "pack/parallel_deflate.h"
#include "platform/fs.h"
#include "test_support.h"
#include "unpack/extract.h"

using namespace tarvik;
using tarvik::test::noise;
using tarvik::test::RecordingUi;
using tarvik::test::TempDir;

namespace {

// Text-like bytes that compress well and differ from block to block.
std::string text(std::size_t n, unsigned seed) {
  std::string s;
  s.reserve(n + 64);
  for (unsigned i = 0; s.size() < n; ++i)
    s += "строка " + std::to_string(i * seed % 9973) + " of some text\n";
  s.resize(n);
  return s;
}

struct Tree {
  TempDir dir;
  std::string work = dir.win("Work");
  std::string program = dir.win("program");
  std::string big = text(3 * pack::kDeflateBlock / 2, 3) + noise(pack::kDeflateBlock, 4) +
                    text(pack::kDeflateBlock + 777, 5);  // 3.5 blocks and some

  Tree() {
    platform::fs::create_directory(work);
    platform::fs::create_directory(program);
    put("a.txt", text(1000, 1));
    put("sub\\b.bin", noise(5000, 2));
    put("sub\\deeper\\c.txt", text(pack::kDeflateBlock, 6));  // exactly one block
    put("big.bin", big);
    put("z.txt", "");
  }
  void put(const std::string& relative, const std::string& bytes) {
    const std::string path = format::join_path(work, relative);
    test::write_file(*platform::fs::to_native(path), bytes);
    platform::fs::set_last_write_time(path, {2025, 3, 4, 5, 6, 7});
  }
  ops::Outcome pack(pack::PackOptions options, RecordingUi& ui,
                    std::vector<std::string> items = {"a.txt", "sub", "big.bin", "z.txt"}) {
    options.program_folder = program;
    pack::Selection selection{work, std::move(items)};
    return ops::run_operation(
        {ops::OperationCode::PackFromWindow, program, ""}, ui,
        [&](ops::Operation& op) { return pack::UpakAll(selection, options, op); });
  }
  std::vector<std::string> files() const { return test::names_below(dir.native()); }
};

pack::PackOptions options(const std::string& name, unsigned threads, const std::string& kb = "",
                          int level = pack::kDefaultLevel) {
  pack::PackOptions o;
  o.archive_name = name;
  o.threads = threads;
  o.level = level;
  if (!kb.empty()) {
    o.multi_volume = true;
    o.volume_size_kb = kb;
  }
  return o;
}

}  // namespace

TEST(Threads, TheArchiveIsTheSameForOneTwoAndEightThreads) {
  struct Case {
    std::string kb;
    int level;
  };
  for (const Case& c : {Case{"", pack::kDefaultLevel}, Case{"100", pack::kDefaultLevel},
                        Case{"", pack::kMinLevel}, Case{"", pack::kMaxLevel}}) {
    const std::string& kb = c.kb;
    SCOPED_TRACE("volume size " + kb + ", level " + std::to_string(c.level));
    Tree t;
    std::vector<std::vector<std::string>> archives;
    for (unsigned threads : {1u, 2u, 8u}) {
      const std::string name = "t" + std::to_string(threads);
      RecordingUi ui;
      ASSERT_EQ(t.pack(options(name, threads, kb, c.level), ui), ops::Outcome::Done)
          << testing::PrintToString(ui.messages);
      const auto read = test::read_archive(format::volume_file_name(
          t.work, name, {!kb.empty(), false}, 1));
      std::vector<std::string> volumes;
      for (const auto& v : read.volume_files) volumes.push_back(test::native_read(v));
      archives.push_back(volumes);
    }
    EXPECT_GT(archives[0].size(), kb.empty() ? 0u : 2u);
    for (std::size_t i = 1; i < archives.size(); ++i) {
      ASSERT_EQ(archives[i].size(), archives[0].size());
      for (std::size_t v = 0; v < archives[0].size(); ++v) {
        // Volume 001's password record carries a random filler: compare around it.
        const std::size_t tail = v == 0 ? format::tail_length(true, false) : 0;
        const std::string& a = archives[0][v];
        const std::string& b = archives[i][v];
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(a.substr(0, a.size() - tail) == b.substr(0, b.size() - tail))
            << "volume " << v + 1;
      }
    }
  }
}

TEST(Threads, BigFileInBlocksAcrossVolumesIsOneSoundStreamAndUnpacksExactly) {
  Tree t;
  RecordingUi ui;
  ASSERT_EQ(t.pack(options("big", 2, "100"), ui, {"big.bin", "a.txt"}), ops::Outcome::Done);
  const std::string first = format::volume_file_name(t.work, "big", {true, false}, 1);
  const auto archive = test::read_archive(first);
  ASSERT_EQ(archive.records.size(), 2u);
  EXPECT_GT(archive.volume_files.size(), 3u);  // the big file's data span several volumes

  const auto& big = archive.records[0];
  EXPECT_EQ(big.size, t.big.size());
  ASSERT_GE(big.packed.size(), 6u);
  EXPECT_EQ(big.packed.substr(0, 2), "\x78\x9C");
  const uLong adler =
      adler32(1, reinterpret_cast<const Bytef*>(t.big.data()), static_cast<uInt>(t.big.size()));
  const std::string trailer = big.packed.substr(big.packed.size() - 4);
  EXPECT_EQ(trailer, std::string({static_cast<char>(adler >> 24), static_cast<char>(adler >> 16),
                                  static_cast<char>(adler >> 8), static_cast<char>(adler)}));
  EXPECT_EQ(test::unzlib(big.packed), t.big);  // one stream, nothing after it
  EXPECT_LT(big.packed.size(), t.big.size() / 2);  // the dictionaries keep it compressed
  // One block: libdeflate's stream in one call, which zlib's inflate reads.
  EXPECT_EQ(archive.records[1].packed, test::libdeflate_zlib_of(text(1000, 1)));
  EXPECT_EQ(test::unzlib(archive.records[1].packed), text(1000, 1));

  const std::string out = t.dir.win("out");
  platform::fs::create_directory(out);
  RecordingUi unpack_ui;
  ASSERT_EQ(ops::run_operation({ops::OperationCode::UnpackFromWindow, t.program, ""}, unpack_ui,
                               [&](ops::Operation& op) {
                                 return unpack::Raspakovka({first, out}, op);
                               }),
            ops::Outcome::Done)
      << testing::PrintToString(unpack_ui.messages);
  EXPECT_EQ(test::read_file(*platform::fs::to_native(out + "\\big.bin")), t.big);
  EXPECT_EQ(test::read_file(*platform::fs::to_native(out + "\\a.txt")), text(1000, 1));
}

// Every level makes zlib streams with the level in their header, that zlib's inflate reads and
// unpacking restores; a higher level packs text smaller.
TEST(Threads, EveryLevelMakesSoundStreamsThatUnpackExactly) {
  struct Case {
    int level;
    const char* header;
  };
  const std::vector<Case> cases = {
      {1, "\x78\x01"}, {4, "\x78\x5E"}, {6, "\x78\x9C"}, {9, "\x78\xDA"}, {12, "\x78\xDA"}};
  Tree t;
  const std::vector<std::pair<std::string, std::string>> contents = {
      {"a.txt", text(1000, 1)},
      {"b.bin", noise(5000, 2)},
      {"c.txt", text(pack::kDeflateBlock, 6)},
      {"big.bin", t.big},
      {"z.txt", ""}};
  std::uint64_t previous_size = UINT64_MAX;
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    const std::string name = "l" + std::to_string(c.level);
    RecordingUi ui;
    ASSERT_EQ(t.pack(options(name, 2, "", c.level), ui), ops::Outcome::Done)
        << testing::PrintToString(ui.messages);
    const std::string archive_path = t.work + "\\" + name + ".kzv";
    const auto archive = test::read_archive(archive_path);
    std::uint64_t packed = 0;
    for (const auto& record : archive.records) {
      if (record.tag != 'F') continue;
      SCOPED_TRACE(record.path);
      const auto base = record.path.substr(record.path.rfind('\\') + 1);
      const auto it = std::find_if(contents.begin(), contents.end(),
                                   [&](const auto& p) { return p.first == base; });
      ASSERT_NE(it, contents.end());
      EXPECT_EQ(record.packed.substr(0, 2), c.header);
      const auto inflated = test::unzlib(record.packed);
      ASSERT_TRUE(inflated.has_value());
      EXPECT_EQ(inflated->size(), it->second.size());
      EXPECT_TRUE(*inflated == it->second);
      if (base == "c.txt") packed = record.packed.size();
    }
    EXPECT_LE(packed, previous_size);  // a whole block of text: smaller or equal as levels rise
    previous_size = packed;

    const std::string out = t.dir.win("out" + std::to_string(c.level));
    platform::fs::create_directory(out);
    RecordingUi unpack_ui;
    ASSERT_EQ(ops::run_operation({ops::OperationCode::UnpackFromWindow, t.program, ""}, unpack_ui,
                                 [&](ops::Operation& op) {
                                   return unpack::Raspakovka({archive_path, out}, op);
                                 }),
              ops::Outcome::Done)
        << testing::PrintToString(unpack_ui.messages);
    EXPECT_TRUE(test::read_file(*platform::fs::to_native(out + "\\big.bin")) == t.big);
    EXPECT_TRUE(test::read_file(*platform::fs::to_native(out + "\\sub\\deeper\\c.txt")) ==
                text(pack::kDeflateBlock, 6));
  }
}

#ifndef _WIN32
// A file that lists and stats as a file but cannot be read (as root, permissions do not stop a
// read; /proc/self/mem refuses one at offset 0).
TEST(Threads, AFileThatCannotBeReadInTheMiddleEndsTheRunAndLeavesNothing) {
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    Tree t;
    std::filesystem::create_symlink("/proc/self/mem",
                                    *platform::fs::to_native(t.work + "\\sub\\m.bin"));
    const auto before = t.files();
    RecordingUi ui;
    EXPECT_EQ(t.pack(options("arhiv", threads, "10"), ui), ops::Outcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1u) << testing::PrintToString(ui.messages);
    EXPECT_TRUE(ui.messages[0].starts_with(msg::cannot_read(t.work + "\\sub\\m.bin", "")))
        << ui.messages[0];
    EXPECT_TRUE(ui.messages[0].ends_with(msg::kFailedRunUndone));
    EXPECT_EQ(t.files(), before);
  }
}
#endif

TEST(Threads, AbortAtEveryPointOfAThreadedRunLeavesNothing) {
  const std::vector<std::string> items = {"a.txt", "sub", "two.bin", "z.txt"};
  const auto tree = [] {
    auto t = std::make_unique<Tree>();
    t->put("two.bin", text(pack::kDeflateBlock + 5000, 7));
    return t;
  };
  std::uint64_t pumps = 0;
  {
    auto t = tree();
    RecordingUi ui;
    ASSERT_EQ(t->pack(options("arhiv", 2, "20"), ui, items), ops::Outcome::Done);
    pumps = ui.pumps;
  }
  ASSERT_GT(pumps, 10u);
  for (std::uint64_t n = 1; n <= pumps; ++n) {
    SCOPED_TRACE(n);
    auto t = tree();
    const auto before = t->files();
    RecordingUi ui;
    ui.abort_after_pumps = n;
    const ops::Outcome outcome = t->pack(options("arhiv", 2, "20"), ui, items);
    if (outcome == ops::Outcome::Done) {
      // Waiting on the workers may pump more often in one run than in another: a run that
      // ended before its n-th pump is whole.
      EXPECT_LT(ui.pumps, n);
      continue;
    }
    EXPECT_EQ(outcome, ops::Outcome::Aborted);
    EXPECT_EQ(t->files(), before);
    EXPECT_TRUE(ui.messages.empty());
  }
}

// At the levels above 9 the workers share a few large compressors; a deflater dropped while
// most of them wait for one (a run aborted or failed) ends without compressing what nobody
// will take, and what was taken is sound.
TEST(Threads, ADeflaterDroppedWhileWorkersWaitForCompressorsEnds) {
  TempDir dir;
  std::vector<std::string> paths;
  for (unsigned i = 0; i < 40; ++i) {
    paths.push_back(dir.win("f" + std::to_string(i) + ".txt"));
    test::write_file(*platform::fs::to_native(paths.back()), text(100 * 1024, i + 1));
  }
  for (int level : {pack::kDefaultLevel, pack::kMaxLevel}) {
    SCOPED_TRACE(level);
    pack::SpillBuffer out(nullptr, dir.win("x.kzv"), 1 << 20);
    {
      pack::ParallelDeflater deflater(8, level);
      for (const auto& path : paths) deflater.submit(path, 100 * 1024);
      const auto size = deflater.take(out, [] { return false; });
      ASSERT_EQ(size, std::optional<std::uint64_t>(100 * 1024));
    }  // dropped with 39 files queued
    std::string stream;
    out.for_each_chunk(1024, [&](const char* p, std::size_t n) {
      stream.append(p, n);
      return true;
    });
    const auto inflated = test::unzlib(stream);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_TRUE(*inflated == text(100 * 1024, 1));
  }
}

namespace {
// The bytes of a raw deflate stream (RFC 1951) that is whole and has nothing after it.
std::optional<std::string> raw_inflate(std::string_view stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    char piece[65536];
    z.next_out = reinterpret_cast<Bytef*>(piece);
    z.avail_out = sizeof piece;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(piece, sizeof piece - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}
}  // namespace

// For a .zip: raw deflate and the CRC-32 of each file, whatever its size (none, a few bytes,
// one block, several) and however many workers; a file of one block that deflate does not make
// smaller comes back as it is, marked stored; a larger one is deflate all the same (its writer
// decides). The bytes do not depend on the number of threads.
TEST(Threads, RawStreamsWithTheirCrcForZip) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    bool stored;
  } files[] = {
      {"empty", "", true},
      {"tiny", "abc", true},
      {"text", text(1000, 1), false},
      {"noise", noise(5000, 2), true},
      {"one block of text", text(pack::kDeflateBlock, 3), false},
      {"one block of noise", noise(pack::kDeflateBlock, 4), true},
      {"blocks", text(3 * pack::kDeflateBlock / 2, 5) + noise(pack::kDeflateBlock, 6), false},
      {"blocks of noise", noise(2 * pack::kDeflateBlock + 5, 7), false},
  };
  std::map<std::string, std::string> first_streams;
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    pack::ParallelDeflater deflater(threads, pack::kDefaultLevel, pack::DeflateStream::RawWithCrc);
    for (const auto& f : files) {
      const std::string path = dir.win(f.name);
      test::write_file(*platform::fs::to_native(path), f.bytes);
      deflater.submit(path, f.bytes.size());
    }
    pack::SpillBuffer out(nullptr, dir.win("x.zip"), 1 << 20);
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      out.clear();
      const auto taken = deflater.take_file(out, [] { return false; });
      ASSERT_TRUE(taken);
      std::string stream;
      out.for_each_chunk(1024, [&](const char* p, std::size_t n) {
        stream.append(p, n);
        return true;
      });
      EXPECT_EQ(taken->size, f.bytes.size());
      EXPECT_EQ(taken->crc, crc32(0, reinterpret_cast<const Bytef*>(f.bytes.data()),
                                  static_cast<uInt>(f.bytes.size())));
      EXPECT_EQ(taken->stored, f.stored);
      if (taken->stored) {
        EXPECT_TRUE(test::same_bytes(stream, f.bytes));
      } else {
        const auto inflated = raw_inflate(stream);
        ASSERT_TRUE(inflated) << "not one whole raw deflate stream";
        EXPECT_TRUE(test::same_bytes(*inflated, f.bytes));
      }
      auto [first, fresh] = first_streams.emplace(f.name, stream);
      if (!fresh) {
        EXPECT_TRUE(test::same_bytes(stream, first->second)) << "differs with the threads";
      }
    }
  }
}

// The compressed bytes of a big file come back in chunks: the memory part, then the spill file
// read back in large blocks, cut into the same chunks as one chunk at a time would give; a sink
// that says stop is not called again.
TEST(SpillBuffer, HandsBackEveryByteInTheSameChunks) {
  TempDir dir;
  const std::size_t memory_limit = 1000;
  const std::string data = noise(700 * 1024 + 333, 9);
  for (const bool sealed : {false, true}) {
  SCOPED_TRACE(sealed ? "sealed" : "plain");
  pack::SpillBuffer buffer(nullptr, dir.win(sealed ? "sealed.kzv" : "arh.kzv"), memory_limit,
                           sealed);
  for (int round = 0; round < 2; ++round) {  // cleared and used again, as for the next file
    buffer.clear();
    for (std::size_t at = 0; at < data.size(); at += 4097)
      buffer.append(data.data() + at, std::min<std::size_t>(4097, data.size() - at));
    ASSERT_EQ(buffer.size(), data.size());
    std::string back;
    std::vector<std::size_t> sizes;
    EXPECT_TRUE(buffer.for_each_chunk(1024, [&](const char* p, std::size_t n) {
      back.append(p, n);
      sizes.push_back(n);
      return true;
    }));
    EXPECT_EQ(back, data);
    ASSERT_GT(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], memory_limit);
    for (std::size_t i = 1; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 1024u) << i;
    EXPECT_EQ(sizes.back(), (data.size() - memory_limit) % 1024);

    std::size_t calls = 0;
    EXPECT_FALSE(buffer.for_each_chunk(1024, [&](const char*, std::size_t) { return ++calls < 300; }));
    EXPECT_EQ(calls, 300u);
    // Sealed, the spill file holds nothing of the data as it is.
    const std::string spill = test::read_file(
        *platform::fs::to_native(dir.win(sealed ? "sealed.kzv.tzs" : "arh.kzv.tzs")));
    EXPECT_EQ(test::shares_a_run_of_64(spill, data), !sealed);
  }
  }
}

#ifndef _WIN32
// A sealed spill changed on disk while the run goes on (another program, a failing disk) is
// refused when it is read back: no changed byte reaches the archive. (On Windows no other
// program may write the spill while the run holds it open.)
TEST(SpillBuffer, ASealedSpillChangedOnDiskIsRefused) {
  TempDir dir;
  const std::string data = noise(1024 * 1024, 10);
  pack::SpillBuffer buffer(nullptr, dir.win("arh.kzv"), 0, true);
  buffer.append(data.data(), data.size());
  const auto spill = *platform::fs::to_native(dir.win("arh.kzv.tzs"));
  std::string bytes = test::read_file(spill);
  bytes[1000] = static_cast<char>(bytes[1000] ^ 1);
  test::write_file(spill, bytes);
  try {
    buffer.for_each_chunk(1024, [](const char*, std::size_t) { return true; });
    FAIL() << "the changed spill was taken";
  } catch (const pack::PackFailure& e) {
    EXPECT_EQ(std::string(e.what()), msg::cannot_read(dir.win("arh.kzv.tzs"), msg::kChangedSinceWritten));
  }
}
#endif

// The progress of packing counts the bytes of the files read and compressed: a large file's
// blocks are counted one by one as they are taken, before its stream is complete, and the bar
// ends at the sum of the sizes it was given as its maximum, whatever the data compress to.
TEST(Threads, ProgressCountsEachBlockOfALargeFileAsItIsCompressed) {
  Tree t;
  pack::SpillBuffer out(nullptr, t.dir.win("x.kzv"), 1 << 20);
  pack::ParallelDeflater deflater(2);
  const std::string big = format::join_path(t.work, "big.bin");
  deflater.submit(big, t.big.size());
  std::vector<std::uint64_t> counted;
  std::vector<std::uint64_t> stream_then;  // the stream's length when each block was counted
  const auto size = deflater.take(out, [] { return false; }, [&](std::uint64_t bytes) {
    counted.push_back(bytes);
    stream_then.push_back(out.size());
  });
  ASSERT_EQ(size, std::optional<std::uint64_t>(t.big.size()));
  const std::size_t blocks = (t.big.size() + pack::kDeflateBlock - 1) / pack::kDeflateBlock;
  ASSERT_EQ(counted.size(), blocks);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < blocks; ++i) {
    EXPECT_EQ(counted[i],
              std::min<std::uint64_t>(pack::kDeflateBlock, t.big.size() - i * pack::kDeflateBlock))
        << i;
    sum += counted[i];
  }
  EXPECT_EQ(sum, t.big.size());
  EXPECT_LT(stream_then.front(), out.size());  // counted before the stream was whole

  // The furthest the bar went (the run sets it back to 0 when it ends).
  for (const char* kb : {"", "100"}) {  // one volume, and volumes of 100 KB
    SCOPED_TRACE(kb);
    RecordingUi ui;
    ASSERT_EQ(t.pack(options(std::string("p") + kb, 2, kb), ui), ops::Outcome::Done);
    EXPECT_EQ(ui.progress_max, 1000 + 5000 + pack::kDeflateBlock + t.big.size());
    ASSERT_FALSE(ui.positions.empty());
    EXPECT_EQ(*std::max_element(ui.positions.begin(), ui.positions.end()), ui.progress_max);
  }
}
