// Archives of other programs through the console program: the corpus that
// tests/foreign/make_corpus.sh made with Debian's tools (zip, 7-Zip, tar with every
// compression, xorriso, gcab, cpio; rar samples from libarchive's source package) is listed,
// tested and unpacked, and the unpacked tree must equal the source byte for byte and to the
// second; hostile archives are refused with nothing written outside the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format/names.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "process.h"
#include "test_support.h"

using namespace tarvik;
using tarvik::test::run_program;
using tarvik::test::TempDir;

namespace {

struct CorpusEntry {
  std::string name;
  std::string expect;  // tree, files, single, rar, unsupported, refused
  std::string password;
};

std::string corpus_folder() { return TARVIK_FOREIGN_CORPUS; }

std::vector<CorpusEntry> corpus() {
  std::vector<CorpusEntry> entries;
  std::ifstream manifest(*platform::fs::to_native(corpus_folder() + "\\manifest.txt"));
  for (std::string line; std::getline(manifest, line);) {
    std::istringstream words(line);
    CorpusEntry entry;
    words >> entry.name >> entry.expect >> entry.password;
    if (!entry.name.empty()) entries.push_back(entry);
  }
  return entries;
}

// The files below a folder (Windows path) with their bytes and dates, and the folders, by
// path below it.
struct Item {
  std::string contents;  // "<dir>" for a folder
  std::optional<platform::fs::LocalTime> time;
  friend bool operator==(const Item&, const Item&) = default;
};
std::map<std::string, Item> items_below(const std::string& root) {
  std::map<std::string, Item> items;
  for (auto& [name, contents] : test::snapshot(*platform::fs::to_native(root), {})) {
    std::string windows_name = name;
    std::replace(windows_name.begin(), windows_name.end(), '/', '\\');
    Item item{contents, std::nullopt};
    if (contents != "<dir>") item.time = platform::fs::last_write_time(root + "\\" + windows_name);
    items[windows_name] = std::move(item);
  }
  return items;
}

// Equal trees; otherwise the first name that differs, with sizes and dates.
::testing::AssertionResult same_items(const std::map<std::string, Item>& got,
                                      const std::map<std::string, Item>& want) {
  for (const auto& [name, item] : want) {
    const auto found = got.find(name);
    if (found == got.end()) return ::testing::AssertionFailure() << "missing: " << name;
    if (found->second.contents != item.contents)
      return ::testing::AssertionFailure()
             << name << ": " << found->second.contents.size() << " bytes, expected "
             << item.contents.size() << "; " << test::same_bytes(found->second.contents, item.contents).message();
    if (found->second.time != item.time) {
      const auto text = [](const std::optional<platform::fs::LocalTime>& t) {
        if (!t) return std::string("none");
        return std::to_string(t->year) + "-" + std::to_string(t->month) + "-" + std::to_string(t->day) +
               " " + std::to_string(t->hour) + ":" + std::to_string(t->minute) + ":" +
               std::to_string(t->second);
      };
      return ::testing::AssertionFailure() << name << ": dated " << text(found->second.time)
                                           << ", expected " << text(item.time);
    }
  }
  for (const auto& [name, item] : got)
    if (!want.contains(name)) return ::testing::AssertionFailure() << "extra: " << name;
  return ::testing::AssertionSuccess();
}

test::RunResult tarvik_run(const std::vector<std::string>& args, const std::string& folder) {
  return run_program(TARVIK_CLI, args, folder);
}

std::string arg(const std::string& win_path) {
#ifdef _WIN32
  return win_path;
#else
  return platform::fs::to_native(win_path)->string();
#endif
}

std::vector<std::string> with_password(std::vector<std::string> args, const CorpusEntry& entry) {
  if (!entry.password.empty()) {
    args.push_back("-p");
    args.push_back(entry.password);
  }
  return args;
}

}  // namespace

TEST(Foreign, EveryFormatIsListedTestedAndUnpackedToTheSourceTree) {
  const std::string folder = corpus_folder();
  const auto entries = corpus();
  ASSERT_GE(entries.size(), 25u) << "the corpus was not made: " << folder;
  const auto source = items_below(folder + "\\src");
  ASSERT_FALSE(source.empty());
  for (const auto& entry : entries) {
    if (entry.expect == "refused" || entry.expect == "unsupported") continue;
    SCOPED_TRACE(entry.name);
    const auto listed = tarvik_run(with_password({"list", entry.name}, entry), folder);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find("Название"), 0u) << listed.out;
    const auto tested = tarvik_run(with_password({"test", entry.name}, entry), folder);
    EXPECT_EQ(tested.status, 0) << tested.err;

    TempDir out;
    const std::string target = out.win("распаковано");
    const auto unpacked =
        tarvik_run(with_password({"unpack", entry.name, "-C", arg(target)}, entry), folder);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    if (entry.expect == "rar") continue;  // its contents are the sample's own
    EXPECT_NE(listed.out.find(entry.expect == "single" ? "readme.txt" : "Документы"),
              std::string::npos)
        << listed.out;
    auto want = source;
    if (entry.expect == "single") {
      want = {{"readme.txt", source.at("readme.txt")}};
    } else if (entry.expect == "files") {
      want.erase("Документы\\пустая папка");  // the format keeps no empty folder
    }
    EXPECT_TRUE(same_items(items_below(target), want));
  }
}

TEST(Foreign, AListedLevelAndAChosenEntryOfAZip) {
  const std::string folder = corpus_folder();
  const auto inner = tarvik_run({"list", "zip-deflate.zip", "Документы"}, folder);
  ASSERT_EQ(inner.status, 0) << inner.err;
  EXPECT_NE(inner.out.find("Отчёт за май.txt"), std::string::npos) << inner.out;
  EXPECT_NE(inner.out.find("пустая папка"), std::string::npos) << inner.out;
  // The full size, and no packed size: the library does not tell it, and the full one again
  // would pass for it.
  const std::size_t row = inner.out.find("Отчёт за май.txt");
  ASSERT_NE(row, std::string::npos);
  std::string line = inner.out.substr(row, inner.out.find('\n', row) - row);
  if (line.ends_with('\r')) line.pop_back();
  const auto report_size = platform::fs::file_size(folder + "\\src\\Документы\\Отчёт за май.txt");
  const std::string size = " " + std::to_string(report_size);
  EXPECT_TRUE(line.ends_with(size) && line.find(size) == line.rfind(size)) << line;
  TempDir out;
  const auto extracted = tarvik_run(
      {"extract", "7z-LZMA2.7z", "--level", "Документы", "Фото", "-C", arg(out.win())}, folder);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  const auto source = items_below(folder + "\\src\\Документы");
  const auto got = items_below(out.win());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at("Фото\\снимок.bin"), source.at("Фото\\снимок.bin"));
}

TEST(Foreign, AWrongPasswordAndUnreadableArchivesWriteNothing) {
  const std::string folder = corpus_folder();
  for (const std::string name : {"zip-aes.zip", "zip-zipcrypto.zip"}) {
    SCOPED_TRACE(name);
    TempDir out;
    const auto wrong = tarvik_run({"unpack", name, "-C", arg(out.win("t")), "-p", "wrong"}, folder);
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.err.find("Неверный пароль"), std::string::npos) << wrong.err;
    EXPECT_TRUE(test::names_below(out.native()).empty());
  }
  TempDir out;
  const auto deflate64 = tarvik_run({"unpack", "zip-deflate64.zip", "-C", arg(out.win("t"))}, folder);
  EXPECT_NE(deflate64.status, 0);
  EXPECT_NE(deflate64.err.find("не поддерживается"), std::string::npos) << deflate64.err;
  EXPECT_TRUE(test::names_below(out.native()).empty());
}

// Hostile archives: a path climbing out ("../../x", in a tar and in a zip), an absolute path,
// a link to /etc, a link among the folders, a truncated 7z, a damaged rar, zip bombs (an entry
// inflating beyond the size it states, entries sharing their data). Each fails, naming why;
// nothing lands outside the target, no link is made, and only what the archive holds beside
// the refused entries is there.
TEST(Foreign, HostileArchivesAreRefusedAndNothingLeavesTheTarget) {
  const std::string folder = corpus_folder();
  const std::map<std::string, std::vector<std::string>> left = {
      {"slip.tar", {}},
      {"zip-slip.zip", {}},
      {"absolute.tar", {}},
      {"symlink.tar", {}},
      {"symlink-dir.tar", {"d"}},
      {"truncated.7z", {}},
      {"damaged.rar", {}},
      {"zip-bomb-size.zip", {}},
      {"zip-bomb-overlap.zip", {}},
  };
  const std::map<std::string, std::string> why = {
      {"zip-bomb-size.zip", "распакованных данных больше, чем указано в записи"},
      {"zip-bomb-overlap.zip", "записи архива ссылаются на одни и те же данные"},
  };
  for (const auto& [name, kept] : left) {
    SCOPED_TRACE(name);
    if (name == "damaged.rar" && !platform::fs::exists(folder + "\\damaged.rar")) continue;
    TempDir out;
    const std::string target = out.win("a\\b\\t");
    std::filesystem::create_directories(*platform::fs::to_native(target));
    test::write_file(*platform::fs::to_native(target + "\\своё.txt"), "моё");
    const auto run = tarvik_run({"unpack", name, "-C", arg(target)}, folder);
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(run.err.empty());
    if (why.contains(name)) {
      EXPECT_NE(run.err.find(why.at(name)), std::string::npos) << run.err;
    }
    std::vector<std::string> expected = {"a", "a/b", "a/b/t", "a/b/t/своё.txt"};
    for (const auto& name_kept : kept) expected.push_back("a/b/t/" + name_kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::names_below(out.native()), expected) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/tarvik-absolute-x"));
}
