// WinZip's AES encryption of a .zip entry (AE-2, AES-256; format/zip.h): the keys of one entry
// from the password and the entry's own random salt (PBKDF2-HMAC-SHA1, 1000 rounds, 66 bytes:
// the AES key, the HMAC key, the 2-byte password verifier), the data encrypted with AES-256 in
// counter mode (a 16-byte little-endian counter, 1 for the first block), and HMAC-SHA1 over
// the encrypted data, of which the first 10 bytes follow them. The cipher and the code are the
// platform's (platform/crypto.h); only the counter is made here, over AES applied to its
// blocks.
//
// Every entry has a salt of its own, so no two entries share a key: the counter may start at 1
// for each.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "format/zip.h"
#include "platform/crypto.h"

namespace tarvik::pack {

using ZipSalt = std::array<std::uint8_t, format::zip::kAesSaltBytes>;
using ZipVerifier = std::array<std::uint8_t, format::zip::kAesVerifierBytes>;
using ZipMac = std::array<std::uint8_t, format::zip::kAesMacBytes>;

// The keys of one entry. Wiped when they go.
struct ZipAesKeys {
  ZipAesKeys() = default;
  ZipAesKeys(const ZipAesKeys&) = default;
  ZipAesKeys& operator=(const ZipAesKeys&) = default;
  ~ZipAesKeys();
  ZipSalt salt{};
  platform::crypto::Key aes{};
  std::array<std::uint8_t, 32> mac{};
  ZipVerifier verifier{};
};

// The keys for `password` (its bytes as given) and `salt`. throws CryptoError.
ZipAesKeys zip_aes_keys(std::string_view password, const ZipSalt& salt,
                        std::uint32_t iterations = format::zip::kAesIterations);

// Encrypts one entry's data, piece after piece, and makes the code over them.
class ZipAesEncryptor {
 public:
  explicit ZipAesEncryptor(const ZipAesKeys& keys);  // throws CryptoError
  ~ZipAesEncryptor();  // the keystream made ahead is wiped
  ZipAesEncryptor(const ZipAesEncryptor&) = delete;
  ZipAesEncryptor& operator=(const ZipAesEncryptor&) = delete;
  // Encrypts `data` in place, going on where the piece before ended. throws CryptoError.
  void encrypt(std::span<std::uint8_t> data);
  // The authentication code of everything encrypted; the object is done with.
  ZipMac finish();

 private:
  void refill(std::size_t bytes);
  platform::crypto::AesBlocks aes_;
  platform::crypto::HmacSha1 mac_;
  std::array<std::uint8_t, platform::crypto::kAesBlockBytes> counter_{};  // the last one used
  std::vector<std::uint8_t> stream_;  // keystream made ahead
  std::size_t used_ = 0;              // of `stream_`
};

}  // namespace tarvik::pack
