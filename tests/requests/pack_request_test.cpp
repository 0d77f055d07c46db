// A pack under the progress dialog (requests::pack, the path of the windows and the console):
// the dialog comes up first and the selection's size is summed inside the run, so the bar's
// maximum arrives after the caption and before the first file is packed; an Abort at any point
// of the summing leaves everything as it was; the caption names the archive being made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../pack/archive_reader.h"
#include "../unpack/archive_fixture.h"
#include "format/fields.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/zip.h"
#include "platform/fs.h"
#include "requests/operations.h"
#include "test_support.h"

using namespace tarvik;
using namespace tarvik::requests;
using tarvik::test::RecordingUi;
using tarvik::test::TempDir;

namespace {

// What the progress dialog was told, in order: "caption:…", "item:…", "max:N" and "pump".
class OrderUi final : public RecordingUi {
 public:
  std::vector<std::string> log;

  void set_caption(std::string_view t) override {
    RecordingUi::set_caption(t);
    log.push_back("caption:" + std::string(t));
  }
  void set_item(std::string_view t) override {
    RecordingUi::set_item(t);
    log.push_back("item:" + std::string(t));
  }
  void set_progress_max(std::uint64_t m) override {
    RecordingUi::set_progress_max(m);
    log.push_back("max:" + std::to_string(m));
  }
  bool pump() override {
    log.push_back("pump");
    return RecordingUi::pump();
  }
  // Where `entry` first stands in the log (log.size() when it does not).
  std::size_t at(const std::string& entry) const {
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
  }
};

// A folder "d": a file, a folder with a nested folder, an empty folder; a program folder for
// the journal and the self-extracting stub.
struct Desk {
  TempDir dir;
  std::string d = dir.win("d");
  std::string program = dir.win("program");
  std::uint64_t total = 0;  // the size of the selection below

  Desk() {
    put("a.txt", "первый файл");
    put("docs\\x.bin", test::noise(5000, 1));
    put("docs\\inner\\y.bin", test::noise(3000, 2));
    platform::fs::create_directory(format::join_path(d, "empty"));
    platform::fs::create_directory(program);
    test::write_file(*platform::fs::to_native(format::join_path(program, "Tarvik.sfx")),
                     "a stub of no use");
  }
  void put(const std::string& relative, const std::string& bytes) {
    test::write_file(*platform::fs::to_native(format::join_path(d, relative)), bytes);
    total += bytes.size();
  }
  pack::Selection selection() const { return {d, {"docs", "a.txt", "empty"}}; }
  pack::PackOptions options(const std::string& name = "arc") const {
    pack::PackOptions o;
    o.archive_name = name;
    o.program_folder = program;
    return o;
  }
  ops::Outcome pack(OrderUi& ui, const pack::PackOptions& o) {
    DirectDialog dialog(ui);
    return requests::pack(selection(), o, ops::OperationCode::PackFromWindow, dialog);
  }
  test::Tree tree() const { return test::snapshot(dir.native() / "d"); }
  bool journal_left() const {
    for (const auto& e : platform::fs::list_directory(program))
      if (format::is_journal_file_name(e.name)) return true;
    return false;
  }
};

}  // namespace

TEST(PackRequest, SizesAreSummedUnderTheDialogBeforePacking) {
  Desk desk;
  OrderUi ui;
  ASSERT_EQ(desk.pack(ui, desk.options()), ops::Outcome::Done);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.at(0);

  // The dialog shows at 0 of 0 with its caption; the maximum of the selection comes later.
  const std::string max = "max:" + std::to_string(desk.total);
  EXPECT_EQ(ui.at("max:0"), 0u);
  const std::size_t caption = ui.at("caption:Упаковка: arc.kzv");
  ASSERT_LT(caption, ui.log.size()) << ::testing::PrintToString(ui.log);
  ASSERT_LT(ui.at(max), ui.log.size()) << ::testing::PrintToString(ui.log);
  EXPECT_LT(caption, ui.at(max));
  EXPECT_EQ(ui.progress_max, desk.total);
  // Between them the summing names each folder it enters and serves pending work there;
  // only after the maximum are files packed.
  std::vector<std::string> summing;
  for (std::size_t i = caption + 1; i < ui.at(max); ++i)
    if (ui.log[i].starts_with("item:") && ui.log[i] != "item:") summing.push_back(ui.log[i]);
  EXPECT_EQ(summing, (std::vector<std::string>{"item:docs", "item:inner", "item:empty"}));
  EXPECT_GE(std::count(ui.log.begin() + static_cast<std::ptrdiff_t>(caption), ui.log.begin() + static_cast<std::ptrdiff_t>(ui.at(max)), "pump"), 3);
  for (const char* file : {"item:a.txt", "item:x.bin", "item:y.bin"}) {
    SCOPED_TRACE(file);
    ASSERT_LT(ui.at(file), ui.log.size());
    EXPECT_GT(ui.at(file), ui.at(max));
  }
  EXPECT_EQ(test::read_archive(format::join_path(desk.d, "arc.kzv")).records.size(), 6u);
  EXPECT_FALSE(desk.journal_left());
}

// Abort at every point of the summing at which it serves pending work: the run ends Aborted
// before any maximum or file, no archive is made and no journal stays.
TEST(PackRequest, AbortWhileSummingLeavesEverythingAsItWas) {
  std::size_t pumps_before_max = 0;
  {
    Desk desk;
    OrderUi ui;
    ASSERT_EQ(desk.pack(ui, desk.options()), ops::Outcome::Done);
    const std::size_t max = ui.at("max:" + std::to_string(desk.total));
    pumps_before_max = static_cast<std::size_t>(
        std::count(ui.log.begin(), ui.log.begin() + static_cast<std::ptrdiff_t>(max), "pump"));
  }
  ASSERT_GE(pumps_before_max, 4u);  // the runner's own, then each item and folder of the summing
  for (std::size_t k = 1; k <= pumps_before_max; ++k) {
    SCOPED_TRACE("Abort at pump " + std::to_string(k));
    Desk desk;
    const auto before = desk.tree();
    OrderUi ui;
    ui.abort_after_pumps = k;
    EXPECT_EQ(desk.pack(ui, desk.options()), ops::Outcome::Aborted);
    // The summing stopped at the pump that brought the Abort: it entered no folder after it.
    std::size_t pump = 0, seen = 0;
    while (pump < ui.log.size() && (ui.log[pump] != "pump" || ++seen < k)) ++pump;
    for (std::size_t i = pump; i < ui.log.size(); ++i)
      for (const char* folder : {"item:docs", "item:inner", "item:empty"}) EXPECT_NE(ui.log[i], folder) << i;
    EXPECT_EQ(ui.at("max:" + std::to_string(desk.total)), ui.log.size());
    for (const char* file : {"item:a.txt", "item:x.bin", "item:y.bin"}) EXPECT_EQ(ui.at(file), ui.log.size()) << file;
    EXPECT_EQ(desk.tree(), before);
    EXPECT_FALSE(desk.journal_left());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.at(0);
  }
}

// The caption names the first volume of the archive being made, whatever an earlier run left.
TEST(PackRequest, CaptionNamesTheArchiveBeingMade) {
  struct Case {
    const char* what;
    std::string name;
    bool multi_volume;
    bool self_extracting;
    std::string caption;
    pack::ArchiveFormat format = pack::ArchiveFormat::Kzv;
  };
  const Case cases[] = {
      {"plain", "arc", false, false, "Упаковка: arc.kzv"},
      {"zip", "arc", false, false, "Упаковка: arc.zip", pack::ArchiveFormat::Zip},
      {"zip, blanks around the name", " отчёт 2 ", false, false, "Упаковка: отчёт 2.zip", pack::ArchiveFormat::Zip},
      {"blanks around the name", "  отчёт 2  ", false, false, "Упаковка: отчёт 2.kzv"},
      {"volumes", "arc", true, false, "Упаковка: arc.001.kzv"},
      {"self-extracting", "arc", false, true, "Упаковка: arc.exe"},
      {"self-extracting volumes", "arc", true, true, "Упаковка: arc.001.exe"},
      {"no name", "   ", false, false, "Упаковка: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    pack::PackOptions o = desk.options(c.name);
    o.multi_volume = c.multi_volume;
    if (c.multi_volume) o.volume_size_kb = "64";
    o.self_extracting = c.self_extracting;
    o.format = c.format;
    EXPECT_EQ(archive_file_name(desk.selection(), o), c.caption.substr(std::string(msg::kPackingCaption).size()));
    OrderUi ui;
    const ops::Outcome outcome = desk.pack(ui, o);
    ASSERT_FALSE(ui.captions.empty());
    EXPECT_EQ(ui.captions.front(), c.caption);
    if (std::string(format::trim(c.name)).empty()) {
      EXPECT_EQ(outcome, ops::Outcome::Failed);
      EXPECT_EQ(ui.messages, std::vector<std::string>{std::string(msg::kNoArchiveName)});
    } else {
      EXPECT_EQ(outcome, ops::Outcome::Done);
      EXPECT_TRUE(platform::fs::exists(
          format::join_path(desk.d, c.caption.substr(std::string(msg::kPackingCaption).size()))));
    }
  }
}

// A pack its checks refuse says so before any summing: a large folder is not counted first.
TEST(PackRequest, RefusedOptionsAreSaidBeforeTheSumming) {
  struct Case {
    const char* what;
    std::function<void(pack::PackOptions&)> set;
  };
  const Case cases[] = {
      {"no name", [](pack::PackOptions& o) { o.archive_name = "  "; }},
      {"volumes without a size",
       [](pack::PackOptions& o) {
         o.multi_volume = true;
         o.volume_size_kb = "";
       }},
      {"a password too long", [](pack::PackOptions& o) { o.password = "тринадцать!!!"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Desk desk;
    const auto before = desk.tree();
    pack::PackOptions o = desk.options();
    c.set(o);
    OrderUi ui;
    EXPECT_EQ(desk.pack(ui, o), ops::Outcome::Failed);
    EXPECT_EQ(ui.messages.size(), 1u);
    for (const char* folder : {"item:docs", "item:inner", "item:empty"}) EXPECT_EQ(ui.at(folder), ui.log.size()) << folder;
    EXPECT_EQ(ui.at("max:" + std::to_string(desk.total)), ui.log.size());
    EXPECT_EQ(desk.tree(), before);
  }
}

// The words after a pack into a .zip count its files (not its folders) and its bytes, read from
// its central directory; a .kzv's recovery data of the same name stay as they are (recovery
// data are a .kzv's alone).
TEST(PackRequest, TheWordsAfterAZipCountItsFiles) {
  Desk desk;
  desk.put("arc.kzr", "recovery data of an arc.kzv");
  pack::PackOptions o = desk.options();
  o.format = pack::ArchiveFormat::Zip;
  OrderUi ui;
  ASSERT_EQ(desk.pack(ui, o), ops::Outcome::Done) << testing::PrintToString(ui.messages);
  const std::string zip = format::join_path(desk.d, "arc.zip");
  const std::uint64_t bytes = platform::fs::file_size(zip);
  EXPECT_EQ(packed_words(desk.d, o, 0), msg::archive_made("arc.zip", 3, bytes));
  EXPECT_EQ(packed_words(desk.d, o, 2), msg::archive_made_skipping("arc.zip", 3, bytes, 2));
  const auto summary = summarize(zip);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, 3u);
  EXPECT_EQ(summary->bytes, bytes);
  EXPECT_EQ(test::read_file(*platform::fs::to_native(format::join_path(desk.d, "arc.kzr"))),
            "recovery data of an arc.kzv");
}

// A .zip of more entries than the end record counts is summed from its Zip64 end record; what
// is no .zip Tarvik made (cut, or its directory damaged) gives no summary.
TEST(PackRequest, ZipSummariesThroughTheZip64EndAndNoneOfADamagedOne) {
  namespace z = format::zip;
  TempDir dir;
  std::string archive, directory;
  constexpr std::uint64_t kEntries = 70000;
  for (std::uint64_t i = 0; i < kEntries; ++i) {
    z::Entry e;
    e.name = i % 7 == 0 ? "f" + std::to_string(i) + "/" : "f" + std::to_string(i);
    e.offset = archive.size();
    archive += z::local_header(e);
    directory += z::central_header(e);
  }
  const std::uint64_t offset = archive.size();
  const std::size_t second_at = z::read_central_name(directory)->bytes;  // where the second header begins
  archive += directory + z::directory_end(kEntries, offset, directory.size());
  const std::string wide = dir.win("wide.zip");
  test::write_file(*platform::fs::to_native(wide), archive);
  const auto summary = summarize(wide);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, kEntries - kEntries / 7);
  EXPECT_EQ(summary->bytes, archive.size());

  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"cut at its end", archive.substr(0, archive.size() - 1)},
      {"a central header's signature", archive.substr(0, offset + second_at) + "X" + archive.substr(offset + second_at + 1)},
      {"empty", ""},
      {"a .kzv's bytes", "KZV V1.0 and more"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    const std::string path = dir.win("damaged.zip");
    test::write_file(*platform::fs::to_native(path), d.bytes);
    EXPECT_FALSE(summarize(path));
  }
}
