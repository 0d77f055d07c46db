// The file system seam: queries, folders, renames, listings, attribute words and times.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "native_path.h"
#include "platform/error.h"
#include "platform/file.h"
#include "test_support.h"

namespace tarvik::platform::fs {
namespace {

// Whether opening a read-only file for writing is refused here. Root may write anyway on
// Linux, and so may Wine run by root, which leaves the check to the Unix permissions.
bool read_only_is_enforced() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() != 0;
#endif
}

TEST(Fs, QueriesFilesAndFolders) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "Отчёт.txt"), "12345");
  std::filesystem::create_directory(test::native(dir, "папка"));
  struct Case {
    std::string path;
    bool exists, directory, file;
  };
  const Case cases[] = {
      {dir.win("Отчёт.txt"), true, false, true}, {dir.win("папка"), true, true, false},
      {dir.win("папка\\"), true, true, false},   {dir.win("нет"), false, false, false},
      {dir.win("нет\\a"), false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exists(c.path), c.exists) << c.path;
    EXPECT_EQ(is_directory(c.path), c.directory) << c.path;
    EXPECT_EQ(is_file(c.path), c.file) << c.path;
  }
  EXPECT_EQ(file_size(dir.win("Отчёт.txt")), 5u);
  EXPECT_THROW(file_size(dir.win("нет")), platform::OsError);
}

TEST(Fs, CreatesAndRemovesFoldersAndFiles) {
  const test::TempDir dir;
  const std::string folder = dir.win("новая");
  create_directory(folder);
  EXPECT_TRUE(is_directory(folder));
  try {
    create_directory(folder);
    ADD_FAILURE();
  } catch (const platform::OsError& e) {
    EXPECT_EQ(e.path(), folder);
  }
  EXPECT_THROW(create_directory(dir.win("нет\\глубже")), platform::OsError);

  test::write_file(test::native(dir, "новая\\a.txt"), "a");
  EXPECT_FALSE(remove_directory(folder));  // not empty
  EXPECT_TRUE(remove_file(folder + "\\a.txt"));
  EXPECT_FALSE(remove_file(folder + "\\a.txt"));
  EXPECT_TRUE(remove_directory(folder));
  EXPECT_FALSE(remove_directory(folder));
  EXPECT_FALSE(exists(folder));
}

// A whole tree goes, read-only files included; a link inside it goes as a link, and what it
// points to stays.
TEST(Fs, RemovesATree) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "tree\\a.txt"), "a");
  test::write_file(test::native(dir, "tree\\sub\\deep\\b.txt"), "b");
  test::write_file(test::native(dir, "outside\\keep.txt"), "keep");
  set_attributes(dir.win("tree\\sub\\deep\\b.txt"), kReadOnly | kArchive);
#ifndef _WIN32
  std::filesystem::create_directory_symlink(test::native(dir, "outside"), test::native(dir, "tree\\link"));
  std::filesystem::create_symlink(test::native(dir, "outside\\keep.txt"), test::native(dir, "tree\\sub\\file_link"));
  ::chmod(test::native(dir, "outside\\keep.txt").c_str(), 0444);
#endif
  EXPECT_TRUE(remove_tree(dir.win("tree")));
  EXPECT_FALSE(exists(dir.win("tree")));
  EXPECT_EQ(test::read_file(test::native(dir, "outside\\keep.txt")), "keep");
#ifndef _WIN32
  EXPECT_EQ(attributes(dir.win("outside\\keep.txt")) & kReadOnly, kReadOnly);
#endif
  EXPECT_TRUE(remove_tree(dir.win("outside\\keep.txt")));  // a file alone
  EXPECT_FALSE(remove_tree(dir.win("нет")));
}

TEST(Fs, RenameReplacesAReadOnlyTarget) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "a.tzp"), "new");
  test::write_file(test::native(dir, "a.txt"), "old");
  set_attributes(dir.win("a.txt"), kArchive | kReadOnly);
  ASSERT_TRUE(attributes(dir.win("a.txt")) & kReadOnly);
  rename_replace(dir.win("a.tzp"), dir.win("a.txt"));
  EXPECT_FALSE(exists(dir.win("a.tzp")));
  EXPECT_EQ(test::read_file(test::native(dir, "a.txt")), "new");

  rename_replace(dir.win("a.txt"), dir.win("б.txt"));  // to a new name
  EXPECT_EQ(test::read_file(test::native(dir, "б.txt")), "new");
}

TEST(Fs, RenameOfAMissingFileNamesIt) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "b.txt"), "b");
  try {
    rename_replace(dir.win("нет.txt"), dir.win("b.txt"));
    ADD_FAILURE();
  } catch (const platform::OsError& e) {
    EXPECT_TRUE(platform::os_error_is_not_found(e.code())) << e.reason();
    EXPECT_EQ(e.path(), dir.win("нет.txt"));
  }
  EXPECT_EQ(test::read_file(test::native(dir, "b.txt")), "b");
}

std::map<std::string, DirEntry> listing(const std::string& folder) {
  std::map<std::string, DirEntry> by_name;
  for (auto& entry : list_directory(folder)) {
    const std::string name = entry.name;
    EXPECT_TRUE(by_name.emplace(name, std::move(entry)).second) << name;
  }
  return by_name;
}

TEST(Fs, ListsEveryEntryWithItsWord) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "Отчёт.txt"), "12345");
  test::write_file(test::native(dir, ".hidden"), "xy");
  test::write_file(test::native(dir, "папка\\inner.txt"), "inner");
#ifdef _WIN32
  set_attributes(dir.win(".hidden"), kArchive | kHidden);
#endif
  const auto entries = listing(dir.win());
  ASSERT_EQ(entries.size(), 3u);

  const DirEntry& file = entries.at("Отчёт.txt");
  EXPECT_FALSE(file.is_directory);
  EXPECT_FALSE(file.is_linked_directory);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.attributes & (kDirectory | kHidden | kReadOnly), 0u);

  const DirEntry& hidden = entries.at(".hidden");
  EXPECT_EQ(hidden.size, 2u);
  EXPECT_TRUE(hidden.attributes & kHidden);

  const DirEntry& folder = entries.at("папка");
  EXPECT_TRUE(folder.is_directory);
  EXPECT_FALSE(folder.is_linked_directory);
  EXPECT_TRUE(folder.attributes & kDirectory);

  EXPECT_EQ(listing(dir.win("папка")).size(), 1u);
  std::filesystem::create_directory(test::native(dir, "пусто"));
  EXPECT_TRUE(list_directory(dir.win("пусто")).empty());
  EXPECT_THROW(list_directory(dir.win("нет")), platform::OsError);
}

TEST(Fs, ListsLinksAsWhatTheyPointTo) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
  const test::TempDir dir;
  test::write_file(test::native(dir, "real\\a.txt"), "12345");
  const auto at = [&](const char* name) { return test::native(dir, name); };
  std::filesystem::create_directory_symlink(at("real"), at("to_folder"));
  std::filesystem::create_symlink(at("real\\a.txt"), at("to_file"));
  std::filesystem::create_symlink(at("gone"), at("dangling"));
  const auto entries = listing(dir.win());
  ASSERT_EQ(entries.size(), 4u);

  EXPECT_TRUE(entries.at("real").is_directory);
  EXPECT_FALSE(entries.at("real").is_linked_directory);

  const DirEntry& to_folder = entries.at("to_folder");
  EXPECT_TRUE(to_folder.is_directory);
  EXPECT_TRUE(to_folder.is_linked_directory);
  EXPECT_EQ(to_folder.attributes, kDirectory);

  const DirEntry& to_file = entries.at("to_file");
  EXPECT_FALSE(to_file.is_directory);
  EXPECT_EQ(to_file.size, 5u);
  EXPECT_EQ(to_file.attributes, kArchive);

  const DirEntry& dangling = entries.at("dangling");
  EXPECT_FALSE(dangling.is_directory);
  EXPECT_EQ(dangling.size, 0u);
  EXPECT_THROW(platform::File(dir.win("dangling"), platform::File::Mode::Read), platform::OsError);
#endif
}

TEST(Fs, AttributeWords) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "a.txt"), "a");
  test::write_file(test::native(dir, ".profile"), "p");
  std::filesystem::create_directory(test::native(dir, "sub"));
  const std::string file = dir.win("a.txt");

  EXPECT_EQ(attributes(file) & (kDirectory | kReadOnly), 0u);
  EXPECT_EQ(attributes(dir.win("sub")) & (kDirectory | kReadOnly), kDirectory);
#ifndef _WIN32
  EXPECT_EQ(attributes(file), kArchive);
  EXPECT_EQ(attributes(dir.win(".profile")), kArchive | kHidden);
  EXPECT_EQ(attributes(dir.win("sub")), kDirectory);
  EXPECT_EQ(attributes(dir.win("sub\\")), kDirectory);
#endif

  set_attributes(file, kArchive | kReadOnly);
  EXPECT_TRUE(attributes(file) & kReadOnly);
  if (read_only_is_enforced()) {
    EXPECT_THROW(platform::File(file, platform::File::Mode::ReadWrite), platform::OsError);
  }
  set_attributes(file, kArchive);
  EXPECT_FALSE(attributes(file) & kReadOnly);
  platform::File(file, platform::File::Mode::ReadWrite).write("b");

  EXPECT_THROW(attributes(dir.win("нет")), platform::OsError);
  EXPECT_THROW(set_attributes(dir.win("нет"), kArchive), platform::OsError);
}

TEST(Fs, AReadOnlyFolderStillTakesNewFiles) {
  const test::TempDir dir;
  create_directory(dir.win("sub"));
  set_attributes(dir.win("sub"), kDirectory | kReadOnly);
  platform::File(dir.win("sub\\a.txt"), platform::File::Mode::Create).write("a");
  EXPECT_TRUE(is_file(dir.win("sub\\a.txt")));
  set_attributes(dir.win("sub"), kDirectory);
  EXPECT_FALSE(attributes(dir.win("sub")) & kReadOnly);
}

TEST(Fs, LastWriteTimeRoundTrips) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "a.txt"), "a");
  test::write_file(test::native(dir, "ro.txt"), "r");
  set_attributes(dir.win("ro.txt"), kArchive | kReadOnly);
  std::filesystem::create_directory(test::native(dir, "sub"));
  const LocalTime times[] = {
      {2020, 1, 15, 10, 30, 0},
      {2020, 7, 15, 23, 59, 58},
      {1999, 12, 31, 0, 0, 2},
      {2024, 2, 29, 12, 1, 17},
  };
  for (const char* name : {"a.txt", "ro.txt", "sub"}) {
    for (const auto& time : times) {
      set_last_write_time(dir.win(name), time);
      EXPECT_EQ(last_write_time(dir.win(name)), time) << name << " " << time.year;
    }
  }
  EXPECT_TRUE(attributes(dir.win("ro.txt")) & kReadOnly);
}

// The seconds since 1970 (UTC) beside the local time: a file written now is stamped within the
// seconds around the write, and local times an hour apart (no change of summer time between
// them) are 3600 seconds apart.
TEST(Fs, LastWriteTimesGiveUtcSeconds) {
  const test::TempDir dir;
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  test::write_file(test::native(dir, "now.txt"), "now");
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  const WriteTimes now = last_write_times(dir.win("now.txt"));
  EXPECT_GE(now.unix_seconds, before - 2);
  EXPECT_LE(now.unix_seconds, after + 2);
  EXPECT_EQ(now.local, last_write_time(dir.win("now.txt")));

  std::filesystem::create_directory(test::native(dir, "sub"));
  for (const char* name : {"now.txt", "sub"}) {
    SCOPED_TRACE(name);
    const LocalTime first{2021, 1, 15, 10, 30, 4}, second{2021, 1, 15, 11, 30, 4};
    set_last_write_time(dir.win(name), first);
    const WriteTimes a = last_write_times(dir.win(name));
    set_last_write_time(dir.win(name), second);
    const WriteTimes b = last_write_times(dir.win(name));
    EXPECT_EQ(a.local, first);
    EXPECT_EQ(b.local, second);
    EXPECT_EQ(b.unix_seconds - a.unix_seconds, 3600);
    // Within a day of the moment in UTC, whatever the zone.
    EXPECT_LE(std::abs(a.unix_seconds - 1610706604), 86400) << a.unix_seconds;
  }
  EXPECT_THROW(last_write_times(dir.win("нет")), platform::OsError);
}

TEST(Fs, ValidatesLocalTimes) {
  struct Case {
    LocalTime time;
    bool valid;
  };
  const Case cases[] = {
      {{2024, 2, 29, 23, 59, 59}, true}, {{2023, 2, 29, 0, 0, 0}, false},
      {{2000, 2, 29, 0, 0, 0}, true},    {{1900, 2, 29, 0, 0, 0}, false},
      {{1601, 1, 1, 0, 0, 0}, true},     {{1600, 12, 31, 0, 0, 0}, false},
      {{30827, 12, 31, 0, 0, 0}, true},  {{30828, 1, 1, 0, 0, 0}, false},
      {{2021, 4, 31, 0, 0, 0}, false},   {{2021, 12, 31, 0, 0, 0}, true},
      {{2021, 0, 1, 0, 0, 0}, false},    {{2021, 13, 1, 0, 0, 0}, false},
      {{2021, 1, 0, 0, 0, 0}, false},    {{2021, 1, 1, 24, 0, 0}, false},
      {{2021, 1, 1, 0, 60, 0}, false},   {{2021, 1, 1, 0, 0, 60}, false},
      {{2021, 1, 1, -1, 0, 0}, false},   {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_local_time(c.time), c.valid)
        << c.time.year << "-" << c.time.month << "-" << c.time.day << " " << c.time.hour << ":"
        << c.time.minute << ":" << c.time.second;
  }
}

TEST(Fs, BadTimesAndMissingFilesThrow) {
  const test::TempDir dir;
  test::write_file(test::native(dir, "a.txt"), "a");
  for (const LocalTime& bad : {LocalTime{2021, 13, 1, 0, 0, 0}, LocalTime{2021, 2, 29, 0, 0, 0},
                               LocalTime{2021, 1, 1, 24, 0, 0}, LocalTime{}}) {
    EXPECT_THROW(set_last_write_time(dir.win("a.txt"), bad), platform::OsError) << bad.month;
  }
  EXPECT_THROW(last_write_time(dir.win("нет")), platform::OsError);
  EXPECT_THROW(set_last_write_time(dir.win("нет"), {2020, 1, 1, 0, 0, 0}), platform::OsError);
}

TEST(Fs, OwnExecutableIsThisTestProgram) {
  const std::string path = own_executable_path();
  EXPECT_TRUE(is_file(path)) << path;
  EXPECT_NE(path.find("test_platform"), std::string::npos) << path;
#ifdef _WIN32
  EXPECT_EQ(path[1], ':') << path;
#else
  EXPECT_EQ(path.substr(0, 3), "Z:\\") << path;
#endif
}

}  // namespace
}  // namespace tarvik::platform::fs
