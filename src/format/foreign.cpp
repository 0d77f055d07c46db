#include "format/foreign.h"

#include <array>
#include <cstdint>

#include "platform/utf8.h"

namespace tarvik::format {

namespace {

bool at(std::string_view head, std::size_t offset, std::string_view magic) {
  return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

using namespace std::string_view_literals;

// cp866 above 0x7F: А..я, box drawing, Ё ё Є є Ї ї Ў ў and a few signs.
constexpr std::array<char16_t, 128> kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425,
    0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430,
    0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442,
    0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D,
    0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string_view foreign_signature(std::string_view head) {
  if (at(head, 0, "PK\x03\x04"sv) || at(head, 0, "PK\x05\x06"sv) || at(head, 0, "PK\x07\x08"sv))
    return "zip";
  if (at(head, 0, "7z\xBC\xAF\x27\x1C"sv)) return "7z";
  if (at(head, 0, "Rar!\x1A\x07"sv)) return "rar";
  if (at(head, 257, "ustar"sv)) return "tar";
  if (at(head, 0x8001, "CD001"sv)) return "iso";
  if (at(head, 0, "MSCF\0\0\0\0"sv)) return "cab";
  if (at(head, 0, "070701"sv) || at(head, 0, "070702"sv) || at(head, 0, "070707"sv) ||
      at(head, 0, "\xC7\x71"sv) || at(head, 0, "\x71\xC7"sv))
    return "cpio";
  if (at(head, 0, "\x1F\x8B\x08"sv)) return "gz";
  if (at(head, 0, "BZh"sv) && head.size() > 3 && head[3] >= '1' && head[3] <= '9') return "bz2";
  if (at(head, 0, "\xFD" "7zXZ\0"sv)) return "xz";
  if (at(head, 0, "\x28\xB5\x2F\xFD"sv)) return "zst";
  if (at(head, 0, "\x04\x22\x4D\x18"sv)) return "lz4";
  if (at(head, 0, "\x1F\x9D"sv)) return "Z";
  return "";
}

std::string oem_866_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    append_utf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kCp866[byte - 0x80]});
  }
  return out;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (!platform::utf8::decode(text, at)) return false;
  return true;
}

}  // namespace tarvik::format
