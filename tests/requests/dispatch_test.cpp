// The start-up dispatch over real files, with a main window that keeps its state in memory and
// a recording Ui: each request form end to end, the failures that end the program, and the
// self-extracting start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../pack/archive_reader.h"
#include "../unpack/archive_fixture.h"
#include "format/messages.h"
#include "ops/journal.h"
#include "platform/fs.h"
#include "requests/dispatch.h"
#include "requests/operations.h"
#include "test_support.h"
#include "unreadable_file.h"

using namespace tarvik;
using namespace tarvik::requests;
using tarvik::test::RecordingUi;
using tarvik::test::snapshot;
using tarvik::test::TempDir;

namespace {

// The main window's state without a window: the file list is the folder sorted by name.
class FakeWindow final : public MainWindow {
 public:
  bool shown = false;
  std::string folder;
  std::vector<std::string> names;
  std::vector<std::size_t> selected;
  std::string archive_name = "arhiv";
  pack::PackOptions options;
  std::vector<std::string> browsed;

  void show() override { shown = true; }
  void open_folder(const std::string& f) override {
    names.clear();
    selected.clear();
    for (const auto& e : platform::fs::list_directory(f)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    folder = f;
  }
  std::vector<std::string> entry_names() override { return names; }
  void select(std::size_t index) override { selected.push_back(index); }
  void set_archive_name(const std::string& name) override { archive_name = name; }
  pack::Selection selection() override {
    pack::Selection s{folder, {}};
    for (auto i : selected) s.items.push_back(names.at(i));
    return s;
  }
  pack::PackOptions pack_options() override {
    pack::PackOptions o = options;
    o.archive_name = archive_name;
    return o;
  }
  void browse(const std::string& archive) override { browsed.push_back(archive); }
  std::vector<std::string> selected_names() const {
    std::vector<std::string> out;
    for (auto i : selected) out.push_back(names.at(i));
    return out;
  }
};

// A folder "d" with two files and a subfolder, and a program folder for the journal.
struct Desk {
  TempDir dir;
  std::string d = dir.win("d");
  std::string program = dir.win("program");
  FakeWindow window;
  RecordingUi ui;
  DirectDialog dialog{ui};
  int registered = 0;

  Desk() {
    test::write_file(dir.native() / "d" / "a.txt", "первый файл");
    test::write_file(dir.native() / "d" / "b.txt", test::noise(70000));
    test::write_file(dir.native() / "d" / "sub" / "c.txt", "третий");
    platform::fs::create_directory(program);
  }
  StartResult start(const std::vector<std::string>& args, std::string own = "") {
    StartUp s{own.empty() ? program + "\\Tarvik.exe" : own, program, window, dialog, ui,
              [this] {
                ++registered;
                return std::string();
              }};
    return requests::start(args, s);
  }
  std::string in_d(const std::string& name) const { return format::join_path(d, name); }
  test::Tree tree() const { return snapshot(dir.native() / "d"); }
  bool journal_left() const { return platform::fs::exists(program + "\\Tarvik_file.tmp"); }
};

// Packs a.txt, b.txt and sub of `desk` into `name`.kzv through a pack request.
std::string pack_all(Desk& desk, const std::string& first = "a.txt") {
  auto r = desk.start({desk.in_d(first) + "*" + desk.in_d("b.txt") + "*" + desk.in_d("sub") + "*<"});
  EXPECT_EQ(r.outcome, ops::Outcome::Done);
  return desk.in_d(requests::name_without_extension(first) + ".kzv");
}

}  // namespace

TEST(Dispatch, PackRequestWritesAnArchiveTheReaderAccepts) {
  Desk desk;
  auto r = desk.start({desk.in_d("a.txt") + "*" + desk.in_d("b.txt") + "*<"});
  EXPECT_EQ(r.form, Form::Pack);
  EXPECT_FALSE(r.keep_running);
  EXPECT_FALSE(desk.window.shown);
  EXPECT_EQ(r.outcome, ops::Outcome::Done);
  EXPECT_EQ(desk.registered, 1);
  EXPECT_EQ(desk.window.archive_name, "a");
  EXPECT_EQ(desk.window.selected_names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  // The caption names the archive being made.
  EXPECT_EQ(desk.ui.captions.at(0), "Упаковка: a.kzv");
  EXPECT_TRUE(desk.ui.messages.empty());
  auto archive = test::read_archive(desk.in_d("a.kzv"));
  ASSERT_EQ(archive.records.size(), 2u);
  EXPECT_TRUE(archive.records[0].path.ends_with("\\d\\a.txt")) << archive.records[0].path;
  EXPECT_TRUE(archive.records[1].path.ends_with("\\d\\b.txt")) << archive.records[1].path;
  EXPECT_FALSE(desk.journal_left());

  // A request that went as asked says nothing (above); a file it could not read and left out
  // is told at the end.
  Desk other;
  test::UnreadableFile locked(other.in_d("held.txt"), "held by another program");
  other.ui.unreadable_answers = {platform::UnreadableAnswer::Skip};
  r = other.start({other.in_d("a.txt") + "*" + other.in_d("held.txt") + "*<"});
  EXPECT_EQ(r.outcome, ops::Outcome::Done);
  EXPECT_EQ(other.ui.messages, std::vector<std::string>{msg::archive_made_skipping(
                                   "a.kzv", 1, platform::fs::file_size(other.in_d("a.kzv")), 1)});
}

TEST(Dispatch, UnpackRequests) {
  struct Case {
    const char* what;
    const char* marker;
    const char* into;  // below d
    Form form;
  };
  const Case cases[] = {
      {"unpack to folder", "<", "a", Form::UnpackToFolder},
      {"unpack here", ">", "", Form::UnpackHere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    const std::string archive = pack_all(desk);
    const auto before = desk.tree();
    // Remove the originals for unpack here, so what comes back is the archive's doing.
    if (std::string(c.into).empty()) {
      std::filesystem::remove_all(desk.dir.native() / "d" / "sub");
      std::filesystem::remove(desk.dir.native() / "d" / "a.txt");
      std::filesystem::remove(desk.dir.native() / "d" / "b.txt");
    }
    desk.ui = RecordingUi{};
    auto r = desk.start({archive + "*" + c.marker});
    EXPECT_EQ(r.form, c.form);
    EXPECT_EQ(r.outcome, ops::Outcome::Done);
    EXPECT_FALSE(desk.window.shown);
    EXPECT_TRUE(desk.ui.messages.empty()) << desk.ui.messages.at(0);
    EXPECT_EQ(desk.window.selected_names(), std::vector<std::string>{"a.kzv"});
    auto tree = desk.tree();
    const std::string prefix = std::string(c.into).empty() ? "" : std::string(c.into) + "/";
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"})
      EXPECT_EQ(tree[prefix + name], before.at(name)) << name;
    EXPECT_EQ(desk.ui.captions.at(0), "Распаковка: a.kzv");
    EXPECT_FALSE(desk.journal_left());
  }
  // A request says nothing when all went as asked (above); files it left as they were are told.
  Desk desk;
  const std::string archive = pack_all(desk);
  desk.ui = RecordingUi{};
  desk.ui.replace_answers = {platform::ReplaceAnswer::NoToAll};
  auto r = desk.start({archive + "*>"});
  EXPECT_EQ(r.outcome, ops::Outcome::Done);
  EXPECT_EQ(desk.ui.messages, std::vector<std::string>{unpacked_words(3, 3, desk.d)});
}

TEST(Dispatch, SelectAndBrowseShowTheWindow) {
  Desk desk;
  const std::string archive = pack_all(desk);
  // The name field from the first item.
  auto r = desk.start({desk.in_d("b.txt") + "*" + desk.in_d("sub") + "*>"});
  EXPECT_EQ(r.form, Form::Select);
  EXPECT_TRUE(r.keep_running);
  EXPECT_TRUE(desk.window.shown);
  EXPECT_EQ(desk.window.folder, desk.d);
  EXPECT_EQ(desk.window.archive_name, "b");
  EXPECT_EQ(desk.window.selected_names(), (std::vector<std::string>{"b.txt", "sub"}));
  EXPECT_FALSE(platform::fs::exists(desk.in_d("b.kzv")));

  FakeWindow fresh;
  desk.window = fresh;
  r = desk.start({archive});
  EXPECT_EQ(r.form, Form::Browse);
  EXPECT_TRUE(r.keep_running);
  EXPECT_TRUE(desk.window.shown);
  EXPECT_EQ(desk.window.selected_names(), std::vector<std::string>{"a.kzv"});
  EXPECT_EQ(desk.window.browsed, std::vector<std::string>{archive});
}

// A first item whose name is longer than the name field takes by typing names the archive in
// full: "Создать KZV архив" packs under it, and the selection request proposes it whole, which
// then packs as it is (a file's name without its extension, a folder's whole).
TEST(Dispatch, LongFirstNamesPackUnderThatName) {
  struct Case {
    const char* first;  // 31 and 30 characters before the extension
    const char* archive;
    char marker;
  };
  const Case cases[] = {
      {"Очень длинное имя первого файла.txt", "Очень длинное имя первого файла", '<'},
      {"Папка с отчётами отдела продаж", "Папка с отчётами отдела продаж", '<'},
      {"Очень длинное имя первого файла.txt", "Очень длинное имя первого файла", '>'},
      {"Папка с отчётами отдела продаж", "Папка с отчётами отдела продаж", '>'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.marker);
    Desk desk;
    const bool folder = !std::string_view(c.first).ends_with(".txt");
    const std::string item = desk.in_d(c.first);
    test::write_file(*platform::fs::to_native(folder ? item + "\\inside.txt" : item), "long");
    const auto r = desk.start({item + "*" + desk.in_d("b.txt") + "*" + c.marker});
    if (c.marker == '>') {
      EXPECT_EQ(desk.window.archive_name, c.archive);
      EXPECT_EQ(requests::pack(desk.window.selection(), desk.window.pack_options(),
                               ops::OperationCode::PackRequest, desk.dialog),
                ops::Outcome::Done);
    } else {
      EXPECT_EQ(r.outcome, ops::Outcome::Done);
    }
    EXPECT_TRUE(desk.ui.messages.empty()) << desk.ui.messages.at(0);
    const auto archive = test::read_archive(desk.in_d(std::string(c.archive) + ".kzv"));
    EXPECT_EQ(archive.records.size(), folder ? 3u : 2u);
  }
}

// A request names exactly what is packed: an item of another folder, or one that is not there,
// refuses the whole request with a message naming it; "ab.txt" is never taken for "a b.txt".
TEST(Dispatch, RequestItemsNameExactlyWhatIsPacked) {
  Desk desk;
  test::write_file(desk.dir.native() / "d" / "a b.txt", "с пробелом");
  test::write_file(desk.dir.native() / "d" / "ab.txt", "без пробела");
  test::write_file(desk.dir.native() / "e" / "b.txt", "другая папка");
  const std::string elsewhere = desk.dir.win("e") + "\\b.txt";
  const auto before = desk.tree();
  for (const char marker : {'<', '>'}) {
    for (const std::string& odd : {elsewhere, desk.in_d("none.txt")}) {
      SCOPED_TRACE(std::string(1, marker) + " " + odd);
      desk.ui.messages.clear();
      auto r = desk.start({desk.in_d("a.txt") + "*" + odd + "*" + std::string(1, marker)});
      EXPECT_EQ(r.outcome, ops::Outcome::Failed);
      EXPECT_FALSE(r.keep_running);
      ASSERT_EQ(desk.ui.messages.size(), 1u);
      EXPECT_EQ(desk.ui.messages[0], msg::request_item_not_in_folder(odd, desk.d));
      EXPECT_TRUE(desk.ui.captions.empty());
      EXPECT_EQ(desk.tree(), before);
      EXPECT_FALSE(desk.journal_left());
    }
  }
  auto r = desk.start({desk.in_d("ab.txt") + "*" + desk.in_d("b.txt") + "*<"});
  ASSERT_EQ(r.outcome, ops::Outcome::Done);
  auto archive = test::read_archive(desk.in_d("ab.kzv"));
  ASSERT_EQ(archive.records.size(), 2u);
  EXPECT_TRUE(archive.records[0].path.ends_with("\\d\\ab.txt")) << archive.records[0].path;
  EXPECT_TRUE(archive.records[1].path.ends_with("\\d\\b.txt")) << archive.records[1].path;
}

TEST(Dispatch, InteractiveShowsTheWindowAndRunsNothing) {
  Desk desk;
  auto r = desk.start({});
  EXPECT_EQ(r.form, Form::Interactive);
  EXPECT_TRUE(r.keep_running);
  EXPECT_TRUE(desk.window.shown);
  EXPECT_TRUE(desk.ui.captions.empty());
  EXPECT_EQ(desk.registered, 1);
}

// Whatever the start (no request, a request it cannot read), the journal of a run that is gone
// is rolled back before anything else, in one sentence.
TEST(Dispatch, EveryStartRollsBackAJournalWhoseRunIsGone) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"no such request"}}) {
    SCOPED_TRACE(args.size());
    Desk desk;
    const auto before = desk.tree();
    const std::string made = desk.in_d("half.kzv");
    test::write_file(*platform::fs::to_native(made), "half-made");
    const std::string journal = desk.program + "\\Tarvik_file.tmp";
    {
      ops::RollbackJournal left(journal);
      left.add_file(made);
      left.keep();  // as a run that is gone leaves it
    }
    const auto result = desk.start(args);
    ASSERT_FALSE(desk.ui.messages.empty());
    EXPECT_EQ(desk.ui.messages[0], msg::recovered_journal(journal, msg::undone_changes(desk.d, 1, 0, 0)));
    EXPECT_EQ(result.recovered, msg::undone_status(desk.d));
    EXPECT_EQ(desk.tree(), before);
    EXPECT_FALSE(desk.journal_left());
  }
}

TEST(Dispatch, RequestsThatCannotBeCarriedOutEndWithAMessageAndLeaveNothing) {
  Desk desk;
  desk.window.options.password = "секрет";
  const std::string archive = pack_all(desk);
  {
    // A damaged copy of the archive beside it.
    std::string bytes = test::read_file(*platform::fs::to_native(archive));
    bytes[50] ^= 1;
    test::write_file(desk.dir.native() / "d" / "bad.kzv", bytes);
  }
  const auto before = desk.tree();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::optional<std::string>> answers;
    std::string message;  // the start of the one message shown
  };
  const Case cases[] = {
      {"no form", {desk.in_d("a.txt") + "*"}, {}, "Непонятный запрос в командной строке: "},
      {"marker without items", {desk.in_d("a.txt") + "<"}, {}, "Непонятный запрос"},
      {"wrong password, to folder", {archive + "*<"}, {"неверный"}, std::string(msg::kWrongPassword)},
      {"cancelled password, here", {archive + "*>"}, {std::nullopt}, std::string(msg::kOperationCancelled)},
      {"damaged, to folder", {desk.in_d("bad.kzv") + "*<"}, {}, std::string(msg::kChecksumError)},
      {"damaged, browse", {desk.in_d("bad.kzv")}, {}, std::string(msg::kChecksumError)},
      {"missing archive, here", {desk.in_d("none.kzv") + "*>"}, {}, "Подсчет CRC файла ["},
      {"missing folder", {desk.dir.win("nowhere\\a.txt") + "*<"}, {}, "Не удалось открыть "},
      {"missing browse", {desk.dir.win("nowhere\\x.kzv")}, {}, "Не удалось открыть "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desk.ui = RecordingUi{};
    desk.ui.confirm_answers = {false};  // a damaged archive's intact files are not wanted
    desk.window = FakeWindow{};
    for (const auto& a : c.answers) desk.ui.answers.push_back(a);
    auto r = desk.start(c.args);
    EXPECT_FALSE(r.keep_running);
    EXPECT_NE(r.outcome, ops::Outcome::Done);
    ASSERT_EQ(desk.ui.messages.size(), 1u);
    EXPECT_TRUE(desk.ui.messages[0].starts_with(c.message)) << desk.ui.messages[0];
    EXPECT_EQ(desk.tree(), before);
    EXPECT_FALSE(desk.journal_left());
  }
}

TEST(Dispatch, AbortLeavesTheFolderAsItWas) {
  for (const char* marker : {"pack", "<", ">"}) {
    SCOPED_TRACE(marker);
    Desk desk;
    std::string archive;
    if (std::string(marker) != "pack") archive = pack_all(desk);
    const auto before = desk.tree();
    desk.ui = RecordingUi{};
    desk.ui.abort_after_pumps = 3;
    desk.ui.replace_answers = {
        platform::ReplaceAnswer::YesToAll};  // unpacked here: over the packed files
    auto r = std::string(marker) == "pack"
                 ? desk.start({desk.in_d("a.txt") + "*" + desk.in_d("b.txt") + "*" + desk.in_d("sub") + "*<"})
                 : desk.start({archive + "*" + marker});
    EXPECT_EQ(r.outcome, ops::Outcome::Aborted);
    EXPECT_EQ(desk.tree(), before);
    EXPECT_FALSE(desk.journal_left());
  }
}

TEST(Dispatch, SelfExtractingStartIgnoresTheArguments) {
  Desk desk;
  desk.window.options.password = "пароль";
  desk.window.options.self_extracting = true;
  desk.window.options.program_folder = desk.program;
  // The stub: any file that does not end in a volume tail.
  test::write_file(desk.dir.native() / "program" / "Tarvik.sfx", std::string(4096, 'M'));
  auto r = desk.start({desk.in_d("a.txt") + "*" + desk.in_d("b.txt") + "*" + desk.in_d("sub") + "*<"});
  ASSERT_EQ(r.outcome, ops::Outcome::Done);
  const auto before = desk.tree();
  const std::string exe = desk.dir.win("run\\setup.exe");
  std::filesystem::create_directories(desk.dir.native() / "run");
  std::filesystem::copy_file(*platform::fs::to_native(desk.in_d("a.exe")),
                             *platform::fs::to_native(exe));
  struct Case {
    std::optional<std::string> answer;
    ops::Outcome outcome;
  };
  for (const Case& c :
       {Case{"неверный", ops::Outcome::EndProgram}, Case{std::nullopt, ops::Outcome::EndProgram},
        Case{" пароль ", ops::Outcome::Done}}) {
    SCOPED_TRACE(c.answer.value_or("<cancel>"));
    desk.ui = RecordingUi{};
    desk.ui.answers.push_back(c.answer);
    desk.window = FakeWindow{};
    r = desk.start({desk.in_d("a.txt") + "*<"}, exe);
    EXPECT_TRUE(r.self_extracting);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(desk.ui.questions, std::vector<std::string>(c.answer == "неверный" ? 2 : 1, "Введите пароль"));
    auto tree = snapshot(desk.dir.native() / "run");
    if (c.outcome == ops::Outcome::Done) {
      // One word at the end: the three files and the folder they went to.
      EXPECT_EQ(desk.ui.messages, std::vector<std::string>{msg::files_unpacked(3, desk.dir.win("run"))});
      EXPECT_EQ(desk.ui.captions.at(0), "Распаковка: setup.exe");
      for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) EXPECT_EQ(tree[name], before.at(name));
    } else {
      // A wrong password is asked for again; the box closed then calls the run off.
      const std::vector<std::string> said =
          c.answer ? std::vector<std::string>{"Неверный пароль!", std::string(msg::kOperationCancelled)}
                   : std::vector<std::string>{std::string(msg::kOperationCancelled)};
      EXPECT_EQ(desk.ui.messages, said);
      EXPECT_EQ(tree.size(), 1u);
    }
    EXPECT_FALSE(platform::fs::exists(desk.in_d("a.kzv")));
    EXPECT_EQ(desk.registered, 1);
  }
}

// Its switches: "/d=" unpacks into that folder (made, relative to the executable's own), "/s"
// quietly: nothing shown or asked, files already there kept, the outcome alone; a password
// cannot be typed then.
TEST(Dispatch, SelfExtractingSwitchesChooseTheFolderAndQuiet) {
  Desk desk;
  desk.window.options.self_extracting = true;
  desk.window.options.program_folder = desk.program;
  test::write_file(desk.dir.native() / "program" / "Tarvik.sfx", std::string(4096, 'M'));
  ASSERT_EQ(desk.start({desk.in_d("a.txt") + "*" + desk.in_d("b.txt") + "*" + desk.in_d("sub") + "*<"}).outcome,
            ops::Outcome::Done);
  const auto packed = desk.tree();
  const std::string exe = desk.dir.win("run\\setup.exe");
  std::filesystem::create_directories(desk.dir.native() / "run");
  std::filesystem::copy_file(*platform::fs::to_native(desk.in_d("a.exe")), *platform::fs::to_native(exe));
  test::write_file(desk.dir.native() / "run" / "a.txt", "мой");  // the user's, kept by /s

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string folder;  // where the files go
    std::vector<std::string> messages;
  };
  const std::string deep = desk.dir.win("там\\глубоко");
  const std::vector<Case> cases = {
      {"/d= a full path", {"/D=" + deep}, deep, {msg::files_unpacked(3, deep)}},
      {"/d= relative, other arguments ignored", {"другое", "/d=вот\\"}, desk.dir.win("run\\вот"),
       {msg::files_unpacked(3, desk.dir.win("run\\вот"))}},
      {"/s", {"/s"}, desk.dir.win("run"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desk.ui = RecordingUi{};
    desk.window = FakeWindow{};
    const auto r = desk.start(c.args, exe);
    EXPECT_TRUE(r.self_extracting);
    EXPECT_EQ(r.outcome, ops::Outcome::Done);
    EXPECT_EQ(desk.ui.messages, c.messages);
    EXPECT_TRUE(desk.ui.questions.empty());
    // /d= is the folder proposed; /s asks nothing.
    EXPECT_EQ(desk.ui.folder_questions, c.messages.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.folder});
    const auto tree = snapshot(*platform::fs::to_native(c.folder));
    EXPECT_EQ(tree.at("b.txt"), packed.at("b.txt"));
    EXPECT_EQ(tree.at("sub/c.txt"), packed.at("sub/c.txt"));
    EXPECT_EQ(tree.at("a.txt"), c.args == std::vector<std::string>{"/s"} ? "мой" : packed.at("a.txt"));
    EXPECT_FALSE(desk.journal_left());
  }

  // Quiet with a password: nothing is asked, nothing written, the run fails.
  desk.window.options.self_extracting = true;
  desk.window.options.program_folder = desk.program;
  desk.window.options.password = "пароль";
  std::filesystem::remove(*platform::fs::to_native(desk.in_d("a.exe")));
  ASSERT_EQ(desk.start({desk.in_d("a.txt") + "*<"}).outcome, ops::Outcome::Done);
  std::filesystem::create_directories(desk.dir.native() / "run2");
  const std::string locked = desk.dir.win("run2\\setup.exe");
  std::filesystem::copy_file(*platform::fs::to_native(desk.in_d("a.exe")), *platform::fs::to_native(locked));
  desk.ui = RecordingUi{};
  const auto r = desk.start({"/s"}, locked);
  EXPECT_NE(r.outcome, ops::Outcome::Done);
  EXPECT_TRUE(desk.ui.messages.empty());
  EXPECT_TRUE(desk.ui.questions.empty());
  EXPECT_EQ(snapshot(desk.dir.native() / "run2").size(), 1u);
}

// The folder is asked first, the executable's own proposed: the one chosen is filled (made when
// missing); "Отмена" ends the run before the password is asked, with nothing written.
TEST(Dispatch, SelfExtractingAsksForItsFolderFirst) {
  Desk desk;
  desk.window.options.self_extracting = true;
  desk.window.options.program_folder = desk.program;
  desk.window.options.password = "пароль";
  test::write_file(desk.dir.native() / "program" / "Tarvik.sfx", std::string(4096, 'M'));
  ASSERT_EQ(desk.start({desk.in_d("a.txt") + "*" + desk.in_d("sub") + "*<"}).outcome,
            ops::Outcome::Done);
  const auto packed = desk.tree();
  const std::string exe = desk.dir.win("run\\setup.exe");
  std::filesystem::create_directories(desk.dir.native() / "run");
  std::filesystem::copy_file(*platform::fs::to_native(desk.in_d("a.exe")), *platform::fs::to_native(exe));
  const auto before = desk.tree();

  desk.ui = RecordingUi{};
  desk.ui.folder_answers.push_back(std::nullopt);
  auto r = desk.start({}, exe);
  EXPECT_EQ(r.outcome, ops::Outcome::Aborted);
  EXPECT_EQ(desk.ui.folder_questions, std::vector<std::string>{desk.dir.win("run")});
  EXPECT_TRUE(desk.ui.questions.empty());
  EXPECT_TRUE(desk.ui.messages.empty());
  EXPECT_EQ(desk.tree(), before);

  const std::string chosen = desk.dir.win("выбрано\\здесь");
  desk.ui = RecordingUi{};
  desk.ui.folder_answers.push_back(chosen);
  desk.ui.answers.push_back("пароль");
  r = desk.start({}, exe);
  EXPECT_EQ(r.outcome, ops::Outcome::Done);
  EXPECT_EQ(desk.ui.questions, std::vector<std::string>{"Введите пароль"});
  EXPECT_EQ(desk.ui.messages, std::vector<std::string>{msg::files_unpacked(2, chosen)});
  const auto tree = snapshot(*platform::fs::to_native(chosen));
  EXPECT_EQ(tree.at("a.txt"), packed.at("a.txt"));
  EXPECT_EQ(tree.at("sub/c.txt"), packed.at("sub/c.txt"));
  EXPECT_EQ(snapshot(desk.dir.native() / "run").size(), 1u);
  EXPECT_FALSE(desk.journal_left());
}

TEST(Dispatch, DamagedSelfExtractingArchiveIsNamedAndNothingRuns) {
  Desk desk;
  // A program followed by bytes that do not end in a volume tail: an archive cut off.
  const std::string exe = desk.dir.win("run\\setup.exe");
  std::filesystem::create_directories(desk.dir.native() / "run");
  std::filesystem::copy_file(*platform::fs::to_native(platform::fs::own_executable_path()),
                             *platform::fs::to_native(exe));
  {
    std::ofstream tail(*platform::fs::to_native(exe), std::ios::binary | std::ios::app);
    tail << "D{A" << std::string(200, 'x');
  }
  const auto before = snapshot(desk.dir.native() / "run");
  const auto r = desk.start({desk.in_d("a.txt") + "*<"}, exe);
  EXPECT_TRUE(r.self_extracting);
  EXPECT_EQ(r.outcome, ops::Outcome::Failed);
  EXPECT_FALSE(r.keep_running);
  EXPECT_FALSE(desk.window.shown);
  EXPECT_EQ(desk.ui.messages,
            std::vector<std::string>{msg::damaged_archive(exe, msg::kSelfExtractingTailMissing)});
  EXPECT_EQ(snapshot(desk.dir.native() / "run"), before);
  EXPECT_FALSE(platform::fs::exists(desk.in_d("a.kzv")));
  EXPECT_EQ(desk.registered, 0);
}
