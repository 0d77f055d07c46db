// Names to and from the archive's 8-bit code page: the ANSI code page on Windows (CP_ACP,
// converted through the wide API), Windows-1251 on Linux. Inside the program text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform::codepage {

// UTF-8 to archive bytes; nullopt when some character has no form in the code page
// (never a silent '?').
std::optional<std::string> to_archive(std::string_view utf8);
// Archive bytes to UTF-8.
std::string from_archive(std::string_view bytes);

// Characters (code points) of UTF-8 text.
inline std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Windows: the bytes `utf8` has in the OEM code page (866 on a Russian system), exactly, or
// nullopt when some character has none. Elsewhere always nullopt: names reach the program as
// their stored bytes there.
std::optional<std::string> oem_bytes(std::string_view utf8);

// While alive, the C library's character conversions, which libarchive's name conversions use,
// are those the names need, whatever locale the program started in: natively UTF-8 (for the
// calling thread); on Windows the ANSI code page rather than the "C" locale, in which the
// library would take each byte of a name for the character of that number (and drop names it
// cannot then convert), so that names reach us through the wide API whole.
class LibraryCharacters {
 public:
  LibraryCharacters();
  ~LibraryCharacters();
  LibraryCharacters(const LibraryCharacters&) = delete;
  LibraryCharacters& operator=(const LibraryCharacters&) = delete;

 private:
  void* previous_ = nullptr;
};

#ifdef _WIN32
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// A Windows path for the wide file API: one too long for the plain API (an absolute path of
// 248 characters or more) gets the "\\?\" prefix, so paths up to the format's limit work.
std::wstring widen_path(std::string_view utf8);
#endif

}  // namespace tarvik::platform::codepage
