// Files on disk: the three modes, positions, errors naming the file, the full-disk seam.
#include "platform/file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "native_path.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "test_support.h"

namespace tarvik {
namespace {

std::string read_all(platform::File& file) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  file.seek(0);
  bytes.resize(file.read(bytes.data(), bytes.size()));
  return bytes;
}

// Lifts the write budget however the test ends.
struct BudgetGuard {
  ~BudgetGuard() { platform::set_write_budget(std::nullopt); }
};

TEST(File, CreatesWritesSeeksAndReadsBack) {
  const test::TempDir dir;
  const std::string path = dir.win("Архив ё.kzv");
  platform::File file(path, platform::File::Mode::Create);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.path(), path);
  EXPECT_EQ(file.size(), 0u);
  file.write("hello, ");
  file.write(std::string_view("world\0!", 7));
  EXPECT_EQ(file.tell(), 14u);
  EXPECT_EQ(file.size(), 14u);

  file.seek(7);
  char buffer[16];
  EXPECT_EQ(file.read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(file.tell(), 12u);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);

  file.seek(0);
  file.write("J");
  file.seek(20);  // writing past the end leaves zeros in between
  file.write("end");
  file.close();
  EXPECT_FALSE(file.is_open());
  EXPECT_NO_THROW(file.close());
  EXPECT_EQ(test::read_file(test::native(dir, "Архив ё.kzv")),
            std::string("Jello, world\0!\0\0\0\0\0\0end", 23));
}

TEST(File, ReadsALargeFileWhole) {
  const test::TempDir dir;
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  test::write_file(test::native(dir, "big.bin"), bytes);
  platform::File file(dir.win("big.bin"), platform::File::Mode::Read);
  EXPECT_EQ(file.size(), bytes.size());
  EXPECT_EQ(read_all(file), bytes);
}

TEST(File, CreateTruncatesAndReadWriteKeepsTheRest) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "a.txt"), "0123456789");
  {
    platform::File file(dir.win("a.txt"), platform::File::Mode::ReadWrite);
    EXPECT_EQ(file.tell(), 0u);
    EXPECT_EQ(file.size(), 10u);
    file.seek(3);
    file.write("abc");
    file.close();
  }
  EXPECT_EQ(test::read_file(test::native(dir, "a.txt")), "012abc6789");
  platform::File file(dir.win("a.txt"), platform::File::Mode::Create);
  EXPECT_EQ(file.size(), 0u);
}

TEST(File, CreateTruncatesAHiddenFile) {
  const test::TempDir dir;
  test::write_file(test::native(dir, ".hidden"), "old bytes");
  platform::fs::set_attributes(dir.win(".hidden"), platform::fs::kArchive | platform::fs::kHidden);
  platform::File file(dir.win(".hidden"), platform::File::Mode::Create);
  EXPECT_EQ(file.size(), 0u);
  file.write("new");
  file.close();
  EXPECT_EQ(test::read_file(test::native(dir, ".hidden")), "new");
  EXPECT_TRUE(platform::fs::attributes(dir.win(".hidden")) & platform::fs::kHidden);
}

TEST(File, APipeIsRefusedNotWaitedFor) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in folders on Windows";
#else
  const test::TempDir dir;
  ASSERT_EQ(::mkfifo(test::native(dir, "pipe").c_str(), 0666), 0);
  platform::File file(dir.win("pipe"), platform::File::Mode::Read);
  char buffer[4];
  EXPECT_THROW(file.read(buffer, sizeof buffer), platform::OsError);
#endif
}

TEST(File, ReadModeLetsOthersWrite) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "a.txt"), "abc");
  platform::File reader(dir.win("a.txt"), platform::File::Mode::Read);
  platform::File writer(dir.win("a.txt"), platform::File::Mode::ReadWrite);
  writer.write("x");
  writer.close();
  EXPECT_EQ(read_all(reader), "xbc");
}

TEST(File, MovesItsHandle) {
  const test::TempDir dir;
  platform::File first(dir.win("a.txt"), platform::File::Mode::Create);
  first.write("abc");
  platform::File second(std::move(first));
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(second.is_open());
  EXPECT_EQ(second.tell(), 3u);
  platform::File third;
  EXPECT_FALSE(third.is_open());
  third = std::move(second);
  EXPECT_EQ(third.path(), dir.win("a.txt"));
  EXPECT_EQ(read_all(third), "abc");
}

TEST(File, FailuresNameTheFile) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "sub\\x.txt"), "x");
  struct Case {
    std::string path;
    platform::File::Mode mode;
    bool not_found;
  };
  const Case cases[] = {
      {dir.win("нет.txt"), platform::File::Mode::Read, true},
      {dir.win("нет.txt"), platform::File::Mode::ReadWrite, true},
      {dir.win("нет\\a.txt"), platform::File::Mode::Create, true},
      {dir.win("sub"), platform::File::Mode::Read, false},
      {dir.win("sub"), platform::File::Mode::Create, false},
  };
  for (const auto& c : cases) {
    try {
      platform::File file(c.path, c.mode);
      ADD_FAILURE() << c.path;
    } catch (const platform::OsError& e) {
      EXPECT_EQ(e.path(), c.path);
      EXPECT_EQ(platform::os_error_is_not_found(e.code()), c.not_found)
          << c.path << ": " << e.reason();
      EXPECT_FALSE(e.reason().empty());
    }
  }
}

TEST(File, ClosedFileThrowsOnUse) {
  platform::File file;
  char buffer[1];
  EXPECT_THROW(file.read(buffer, 1), platform::OsError);
  EXPECT_THROW(file.write("x"), platform::OsError);
  EXPECT_THROW(file.size(), platform::OsError);
}

TEST(File, WriteBudgetFailsAsAFullDisk) {
  const test::TempDir dir;
  const BudgetGuard guard;
  const std::string path = dir.win("a.bin");
  platform::File file(path, platform::File::Mode::Create);
  platform::set_write_budget(10);
  file.write("0123");
  file.write("");
  try {
    file.write("456789AB");
    ADD_FAILURE();
  } catch (const platform::OsError& e) {
    EXPECT_EQ(e.code(), platform::os_error_disk_full());
    EXPECT_TRUE(platform::os_error_is_disk_full(e.code()));
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(e.reason(), platform::describe_os_error(platform::os_error_disk_full()));
  }
  EXPECT_THROW(file.write("C"), platform::OsError);
  EXPECT_EQ(file.size(), 10u);  // a full disk takes what fits

  platform::set_write_budget(std::nullopt);
  file.write("CD");
  file.close();
  EXPECT_EQ(test::read_file(test::native(dir, "a.bin")), "0123456789CD");
}

}  // namespace
}  // namespace tarvik
