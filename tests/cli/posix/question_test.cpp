// The question before replacing, put on a terminal: `script` gives the console program one, and
// the answers are typed ahead on it.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../unpack/archive_fixture.h"
#include "../process.h"
#include "format/messages.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "test_support.h"

using namespace tarvik;

namespace {
constexpr const char* kScript = "/usr/bin/script";
}  // namespace

TEST(Question, AskedOnATerminalInEitherAlphabet) {
  if (!std::filesystem::exists(kScript)) GTEST_SKIP() << kScript << " is missing";
  msg::show_native_paths(platform::console::native_paths());
  const struct {
    const char* typed;  // a wrong letter first: asked again
    test::Tree tree;
    int status;
  } cases[] = {
      {"x\nД\nн\n", {{"a.txt", "new a"}, {"b.txt", "old b"}}, 0},
      {"?\ny\nN\n", {{"a.txt", "new a"}, {"b.txt", "old b"}}, 0},
      {"П\nИ\n", {{"a (2).txt", "new a"}, {"a.txt", "old a"}, {"b.txt", "old b"}}, 0},
      {"в\n", {{"a.txt", "new a"}, {"b.txt", "new b"}}, 0},
      {"д\nо\n", {{"a.txt", "old a"}, {"b.txt", "old b"}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::TempDir dir;
    test::FixtureArchive a;
    a.entries = {test::file("\\a.txt", "new a"), test::file("\\b.txt", "new b")};
    test::write_archive(dir.win(), "r", a);
    const auto out = dir.native() / "out";
    test::write_file(out / "a.txt", "old a");
    test::write_file(out / "b.txt", "old b");
    const std::string command = std::string(TARVIK_CLI) + " unpack r.kzv -C out";
    const auto ran = test::run_program(kScript, {"-qec", command, "/dev/null"}, dir.win(), c.typed);
    EXPECT_EQ(ran.status, c.status) << ran.out;
    EXPECT_EQ(test::snapshot(out), c.tree) << ran.out;
    platform::ReplaceQuestion question;
    question.path = platform::fs::from_native(out / "a.txt");
    EXPECT_NE(ran.out.find(msg::replace_console_prompt(question)), std::string::npos) << ran.out;
  }
}
