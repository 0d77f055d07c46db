/*
 * Implements the console Ui. Every method that writes or asks first clears the single progress
 * line kept on stderr, so messages and questions never land inside a half-drawn bar. The progress
 * setters only store the caption, item, maximum and position, then call draw, which redraws at
 * most every 100 ms and only when stderr was a terminal at construction. The password comes from
 * the value given at construction when there is one, else from a hidden terminal read. The
 * destructor clears the line and wipes the stored password.
 */
#include "cli/terminal_ui.h"

#include <cstdio>

#include "format/messages.h"
#include "format/printable.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/crypto.h"

namespace tarvik::cli {

namespace {
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 24;

// The last `width` code points of `s`.
std::string tail_code_points(std::string_view s, std::size_t width) {
  // Code points are counted by lead bytes, so a multi-byte UTF-8 character is never split. For
  // example, 10 code points with width 4 give skip 6, and the loop stops at the seventh lead byte.
  std::size_t total = platform::codepage::code_points(s);
  if (total <= width) return std::string(s);
  std::size_t skip = total - width, seen = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == skip) break;
      ++seen;
    }
  }
  return "…" + std::string(s.substr(i));
}

// The answer a typed line gives; nullopt for anything else. Its first letter counts, in either
// case, Cyrillic or Latin.
std::optional<platform::ReplaceAnswer> replace_answer(std::string_view line, bool can_replace) {
  // Each entry pairs an answer with its small and capital Cyrillic letter and a lowercase Latin
  // letter.
  struct Letter {
    std::string_view small, capital, latin;
    platform::ReplaceAnswer answer;
  };
  static constexpr Letter kLetters[] = {
      {"д", "Д", "y", platform::ReplaceAnswer::Yes},
      {"н", "Н", "n", platform::ReplaceAnswer::No},
      {"в", "В", "a", platform::ReplaceAnswer::YesToAll},
      {"и", "И", "s", platform::ReplaceAnswer::NoToAll},
      {"п", "П", "r", platform::ReplaceAnswer::Rename},
      {"о", "О", "c", platform::ReplaceAnswer::Cancel},
  };
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  for (const Letter& letter : kLetters) {
    // OR-ing 0x20 folds an ASCII capital to lowercase ('Y' gives 'y'); UTF-8 lead bytes of the
    // Cyrillic letters never match.
    const bool latin = !line.empty() && (line.front() | 0x20) == letter.latin.front();
    if (!latin && !line.starts_with(letter.small) && !line.starts_with(letter.capital)) continue;
    const bool replaces = letter.answer == platform::ReplaceAnswer::Yes ||
                          letter.answer == platform::ReplaceAnswer::YesToAll;
    // When replacing is not allowed, the yes letters are treated like unknown input, so the caller
    // asks again.
    if (replaces && !can_replace) return std::nullopt;
    return letter.answer;
  }
  return std::nullopt;
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  // Binary megabytes with one decimal; for example, 1572864 bytes give "1.5".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}
}  // namespace

// The bar is decided once: with stderr redirected, draw never writes.
TerminalUi::TerminalUi(std::optional<std::string> password)
    : password_(std::move(password)), bar_(platform::console::stderr_is_terminal()) {}

TerminalUi::~TerminalUi() {
  clear_line();
  if (password_) platform::crypto::wipe(*password_);
}

void TerminalUi::clear_line() {
  if (!line_shown_) return;
  // A carriage return and erase-to-end-of-line remove the bar; the flag keeps this from writing
  // when nothing is shown.
  platform::console::write_err("\r\x1b[K");
  line_shown_ = false;
}

void TerminalUi::show_message(std::string_view text) {
  clear_line();
  // The system's texts break lines with LF CR (some with LF alone); a terminal wants LF alone.
  // Within the lines nothing may steer the terminal, whoever built the message.
  std::string shown;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    shown += format::printable(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    shown += '\n';
    start = end + 1;
    // Drops a CR directly after an LF, so "a\n\rb" is shown as "a\nb" followed by the final
    // newline.
    if (start < text.size() && text[start] == '\r') ++start;
  }
  platform::console::write_err(shown + "\n");
}

std::optional<std::string> TerminalUi::ask(std::string_view title, std::string_view) {
  clear_line();
  // A password given up front is returned for every question, without prompting; the second
  // parameter is not used.
  if (password_) return password_;
  return platform::console::read_line(std::string(title) + ": ", /*hidden=*/true);
}

std::optional<platform::ReplaceAnswer> TerminalUi::ask_replace(
    const platform::ReplaceQuestion& question) {
  // Without a terminal on stdin, nullopt leaves the decision to the caller instead of blocking on
  // a read.
  if (!platform::console::stdin_is_terminal()) return std::nullopt;
  clear_line();
  platform::console::write_err(msg::replace_headline(question) + "\n  " +
                               msg::replace_existing_line(question) + "\n  " +
                               msg::replace_entry_line(question) + "\n");
  for (;;) {
    const auto line =
        platform::console::read_line(msg::replace_console_prompt(question), /*hidden=*/false);
    if (!line) return platform::ReplaceAnswer::Cancel;  // end of input, Ctrl-C
    if (const auto answer = replace_answer(*line, question.can_replace)) return answer;
    // Unrecognised input prints the retry text and asks again; the loop ends only on an answer or
    // end of input.
    platform::console::write_err(std::string(msg::kReplaceConsoleRetry) + "\n");
  }
}

void TerminalUi::set_caption(std::string_view text) {
  caption_ = format::printable(text);
  draw(false);
}
void TerminalUi::set_item(std::string_view text) {
  platform::console::hold_point(text);
  item_ = format::printable(text);
  draw(false);
}
void TerminalUi::set_progress_max(std::uint64_t max) { max_ = max; }
void TerminalUi::set_progress(std::uint64_t position) { position_ = position; draw(false); }
void TerminalUi::advance(std::uint64_t bytes) { position_ += bytes; draw(false); }

bool TerminalUi::pump() {
  draw(false);
  // Drawing here keeps the bar moving during long work; the result reports a pending Ctrl-C.
  return platform::console::interrupted();
}

void TerminalUi::draw(bool force) {
  if (!bar_) return;
  auto now = std::chrono::steady_clock::now();
  // Throttles output to one redraw per 100 ms unless forced.
  if (!force && now - last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  // Clamping to max_ keeps filled within 0 to kBarWidth. For example, position 30 of 120 gives 6
  // '#' and 18 '-'.
  std::uint64_t shown = max_ == 0 ? 0 : std::min(position_, max_);
  int filled = max_ == 0 ? 0 : static_cast<int>(shown * kBarWidth / max_);
  std::string line = "\r" + caption_ + " [" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, '-') + "] " + megabytes(position_) + "/" +
                     megabytes(max_) + " " + std::string(msg::kMegabytes) + " ";
  // One column is kept free. The item's tail is added only when more than 4 columns remain after
  // the bar and sizes.
  int width = platform::console::terminal_width() - 1;
  int room = width - static_cast<int>(platform::codepage::code_points(line));
  if (room > 4) line += tail_code_points(item_, static_cast<std::size_t>(room));
  platform::console::write_err(line + "\x1b[K");
  line_shown_ = true;
}

}  // namespace tarvik::cli
