// `tarvik pack --zip` end to end, read by Debian's own tools: unzip -t and unzip, zip -T, 7z t
// and 7z x (with the password of an encrypted archive; unzip cannot do AES) give the packed
// tree back byte for byte; Zip64 for more than 65,535 entries and for a file over 4 GiB;
// what only a .kzv has refused with nothing left. A tool that is not installed is named and
// the test skipped (Debian packages unzip, zip, 7zip); on Windows the tools are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "format/messages.h"
#include "format/zip.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "process.h"
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace tarvik;
using tarvik::test::run_program;
using tarvik::test::TempDir;

namespace {

const bool kNativePaths = [] {
  msg::show_native_paths(platform::console::native_paths());
  return true;
}();

// A program found on PATH by one of its names; "" when none is there.
std::string tool(std::initializer_list<const char*> names) {
#ifdef _WIN32
  (void)names;
  return {};
#else
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (const char* name : names) {
    for (std::size_t at = 0; at <= folders.size();) {
      const std::size_t end = std::min(folders.find(':', at), folders.size());
      const std::string candidate = folders.substr(at, end - at) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
  }
  return {};
#endif
}

struct Tools {
  std::string unzip = tool({"unzip"});
  std::string zip = tool({"zip"});
  std::string sevenzip = tool({"7z", "7zz", "7za"});
  // "unzip (Debian package unzip), 7z (7zip)" for those missing; "" when all are there.
  std::string missing() const {
    std::string list;
    const auto add = [&](const std::string& found, const char* what) {
      if (found.empty()) list += std::string(list.empty() ? "" : ", ") + what;
    };
    add(unzip, "unzip (Debian package unzip)");
    add(zip, "zip (Debian package zip)");
    add(sevenzip, "7z (Debian package 7zip or p7zip-full)");
    return list;
  }
};

std::string mixed_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() % 7 == 0 ? gen() : 'a' + gen() % 3);
  return s;
}

// A folder of what a .zip must carry: Cyrillic names, an empty folder, an empty file, a file
// of several compression blocks, one past the memory bound of a compressed stream,
// incompressible bytes (stored), a read-only file.
struct ZipSample {
  TempDir dir;
  std::string src = dir.win("Исходная папка");
  ZipSample() {
    put("отчёт.txt", "Отчёт за год\n");
    put("папка\\данные.bin", mixed_bytes(300 * 1024, 1));
    put("папка\\вложенная\\пусто.txt", "");
    put("большой.txt", mixed_bytes(5 * 1024 * 1024, 2));
    put("шум.bin", test::noise(700 * 1024, 3));
    platform::fs::create_directory(src + "\\пустая");
    platform::fs::set_attributes(src + "\\отчёт.txt", platform::fs::kReadOnly | platform::fs::kArchive);
  }
  void put(const std::string& relative, const std::string& bytes) {
    test::write_file(*platform::fs::to_native(src + "\\" + relative), bytes);
  }
  std::vector<std::string> items() const { return {"отчёт.txt", "папка", "большой.txt", "шум.bin", "пустая"}; }
  test::Tree source() const {
    test::Tree t = test::snapshot(*platform::fs::to_native(src), {});
    std::erase_if(t, [](const auto& kv) { return kv.first.ends_with(".zip"); });
    return t;
  }
  std::string archive(const std::string& name = "a") const { return src + "\\" + name + ".zip"; }
  std::string native(const std::string& win) const { return platform::fs::to_native(win)->string(); }
};

test::RunResult tarvik_run(const std::vector<std::string>& args, const std::string& folder,
                       const std::string& input = "") {
  return run_program(TARVIK_CLI, args, folder, input);
}

std::vector<std::string> with_items(std::vector<std::string> args, const std::vector<std::string>& items) {
  args.insert(args.end(), items.begin(), items.end());
  return args;
}

}  // namespace

// A plain .zip: every tool tests it sound and extracts the tree byte for byte.
TEST(CliZip, DebiansToolsTestItAndGiveTheTreeBack) {
  const Tools tools;
#ifdef _WIN32
  GTEST_SKIP() << "Debian's unzip, zip and 7z run on Linux";
#endif
  ZipSample s;
  const auto packed = tarvik_run(with_items({"pack", "--zip", "-n", "a"}, s.items()), s.src);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, msg::archive_created(s.archive()) + "\n");
  const std::string zip = s.native(s.archive());
  const struct {
    const char* what;
    const std::string& program;
    std::vector<std::string> test_args;
    std::string says;  // in its output when sound
    std::vector<std::string> extract_args;  // "{out}" is the folder; none: it only tests
  } cases[] = {
      {"unzip", tools.unzip, {"-t", zip}, "No errors detected", {"-q", zip, "-d", "{out}"}},
      {"zip", tools.zip, {"-T", zip}, "OK", {}},
      {"7z", tools.sevenzip, {"t", zip}, "Everything is Ok", {"x", "-y", "-o{out}", zip}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.program.empty()) continue;
    const auto tested = run_program(c.program, c.test_args, s.dir.win());
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find(c.says), std::string::npos) << tested.out;
    if (c.extract_args.empty()) continue;
    const std::string out = s.dir.win(std::string("из ") + c.what);
    std::vector<std::string> args = c.extract_args;
    for (auto& a : args) {
      if (const auto at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, s.native(out));
    }
    const auto extracted = run_program(c.program, args, s.dir.win());
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_EQ(test::snapshot(*platform::fs::to_native(out), {}), s.source());
  }
  if (const std::string missing = tools.missing(); !missing.empty())
    GTEST_SKIP() << "not installed, not checked: " << missing;
}

// An encrypted .zip opens with its password in 7z (a Cyrillic one too, given on the command
// line or on standard input) and not without it; nothing of a file can be read in it.
TEST(CliZip, AnEncryptedArchiveOpensWithItsPasswordOnly) {
  const Tools tools;
#ifdef _WIN32
  GTEST_SKIP() << "Debian's 7z runs on Linux";
#endif
  if (tools.sevenzip.empty()) GTEST_SKIP() << "not installed: 7z (Debian package 7zip or p7zip-full)";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string password;
  } cases[] = {
      {"-p", {"-e", "-p", "secret"}, "", "secret"},
      {"standard input, Cyrillic", {"-e", "--password-stdin"}, "пароль с пробелом\n", "пароль с пробелом"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipSample s;
    std::vector<std::string> args = {"pack", "--zip", "-n", "a"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto packed = tarvik_run(with_items(args, s.items()), s.src, c.input);
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string zip = s.native(s.archive());
    const auto tested = run_program(tools.sevenzip, {"t", "-p" + c.password, zip}, s.dir.win());
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    const auto wrong = run_program(tools.sevenzip, {"t", "-pwrong", zip}, s.dir.win());
    EXPECT_NE(wrong.status, 0) << wrong.out;
    const std::string out = s.dir.win("из 7z");
    const auto extracted = run_program(tools.sevenzip, {"x", "-y", "-p" + c.password, "-o" + s.native(out), zip}, s.dir.win());
    ASSERT_EQ(extracted.status, 0) << extracted.out << extracted.err;
    EXPECT_EQ(test::snapshot(*platform::fs::to_native(out), {}), s.source());
    const std::string bytes = test::read_file(zip);
    EXPECT_FALSE(test::shares_a_run_of_64(bytes, test::read_file(s.native(s.src + "\\большой.txt"))));
    EXPECT_FALSE(test::shares_a_run_of_64(bytes, test::read_file(s.native(s.src + "\\шум.bin"))));
  }
}

// Volumes, self-extraction, hidden names, recovery data and a password without -e are refused
// for a .zip before anything is written (no password is asked for first), naming the archive
// and the reason; the folder is as it was.
TEST(CliZip, WhatOnlyAKzvHasIsRefusedAndNothingIsLeft) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string_view reason;
  } cases[] = {
      {"volumes", {"-v", "100"}, msg::kZipNoVolumes},
      {"self-extracting", {"-s"}, msg::kZipNoVolumes},
      {"hidden names, no password given", {"-E"}, msg::kZipNoHiddenNames},
      {"hidden names", {"--encrypt-names", "-p", "secret"}, msg::kZipNoHiddenNames},
      {"recovery data", {"-r", "10"}, msg::kZipNoRecovery},
      {"a password without -e", {"-p", "secret"}, msg::kZipPasswordWithoutEncryption},
      {"a long password without -e", {"-p", "тринадцать знаков и ещё"}, msg::kZipPasswordWithoutEncryption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string src = dir.win("src");
    test::write_file(*platform::fs::to_native(src + "\\a.txt"), "a");
    const test::Tree before = test::snapshot(dir.native(), {});
    std::vector<std::string> args = {"pack", "--zip"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("a.txt");
    const auto r = tarvik_run(args, src);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, msg::zip_refused(src + "\\arhiv.zip", c.reason) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::snapshot(dir.native(), {}), before);
  }
  TempDir dir;
  EXPECT_NE(tarvik_run({"--help"}, dir.win()).out.find("--zip"), std::string::npos);
}

#ifndef _WIN32
// Zip64: more than 65,535 entries (the end records count them in the Zip64 end record), and a
// file of more than 4 GiB (its sizes in Zip64 fields of both headers), tested sound (every
// entry's CRC-32 over all its bytes) by unzip and 7z. The big file is sparse: a few real bytes
// at each end, nothing between.
TEST(CliZip, Zip64ForManyEntriesAndForAFileOver4GiB) {
  const Tools tools;
  if (tools.unzip.empty() && tools.sevenzip.empty())
    GTEST_SKIP() << "not installed: " << tools.missing();
  TempDir dir;
  const std::string many = dir.win("many");
  constexpr int kFolders = 7, kPerFolder = 10000;
  for (int f = 0; f < kFolders; ++f) {
    const auto folder = *platform::fs::to_native(many + "\\d" + std::to_string(f));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kPerFolder; ++i) {
      const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  const std::string huge = dir.win("huge");
  const std::string big_name = "больше 4 ГиБ.bin";
  const std::uint64_t big_size = (4ull << 30) + (3ull << 20) + 17;
  {
    std::filesystem::create_directories(*platform::fs::to_native(huge));
    const std::string path = platform::fs::to_native(huge + "\\" + big_name)->string();
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const std::string head = "начало", tail = "конец";
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(big_size - tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  // unzip takes four times 7z's time over the 4 GiB: it tests the many entries, 7z both.
  const struct {
    const char* what;
    std::string folder;
    std::vector<std::string> items;
    bool by_unzip;
    std::string sevenzip_says;
  } cases[] = {
      {"70,000 files in 7 folders", many, {"d0", "d1", "d2", "d3", "d4", "d5", "d6"}, true, "Files: 70000"},
      {"a file over 4 GiB", huge, {big_name}, tools.sevenzip.empty(), "Everything is Ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Level 3: zlib's fastest on long runs of zeros.
    std::vector<std::string> args = {"pack", "--zip", "-l", "3", "-n", "z"};
    args.insert(args.end(), c.items.begin(), c.items.end());
    const auto packed = tarvik_run(args, c.folder);
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string zip = platform::fs::to_native(c.folder + "\\z.zip")->string();
    if (c.by_unzip && !tools.unzip.empty()) {
      const auto tested = run_program(tools.unzip, {"-tq", zip}, dir.win());
      EXPECT_EQ(tested.status, 0) << tested.out.substr(0, 2000) << tested.err;
      EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out.substr(0, 2000);
    }
    if (!tools.sevenzip.empty()) {
      const auto tested = run_program(tools.sevenzip, {"t", zip}, dir.win());
      EXPECT_EQ(tested.status, 0) << tested.out.substr(0, 2000) << tested.err;
      EXPECT_NE(tested.out.find(c.sevenzip_says), std::string::npos) << tested.out;
    }
  }
  // unzip lists the big file with its whole size.
  if (!tools.unzip.empty()) {
    const std::string zip = platform::fs::to_native(huge + "\\z.zip")->string();
    const auto listed = run_program(tools.unzip, {"-v", zip}, dir.win());
    EXPECT_NE(listed.out.find(std::to_string(big_size)), std::string::npos) << listed.out;
  }
  if (const std::string missing = tools.missing(); !missing.empty())
    GTEST_SKIP() << "not installed, not checked: " << missing;
}
#endif
