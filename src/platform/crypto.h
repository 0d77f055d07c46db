// The cryptography of encrypted archives, from the platform's own library: the system's CNG
// (bcrypt.dll) on Windows, OpenSSL's libcrypto elsewhere. No cipher of our own: PBKDF2 with
// HMAC-SHA256 for the key, AES-256 in GCM mode for the data, the system's random source; for
// .zip archives in WinZip's AES form, PBKDF2 with HMAC-SHA1, AES-256 block by block (the
// counter mode is built over it by its user) and HMAC-SHA1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tarvik::platform::crypto {

inline constexpr std::size_t kKeyBytes = 32;    // AES-256
inline constexpr std::size_t kNonceBytes = 12;  // GCM's 96-bit nonce
inline constexpr std::size_t kTagBytes = 16;    // GCM's full tag

using Key = std::array<std::uint8_t, kKeyBytes>;
using Nonce = std::array<std::uint8_t, kNonceBytes>;
using Tag = std::array<std::uint8_t, kTagBytes>;

// The library refused a call (out of memory, a missing algorithm): the call and the library's
// own error code (libcrypto's error or CNG's NTSTATUS; 0 when it gave none). `what` names the
// call; the edges put it into words.
class CryptoError : public Error {
 public:
  // what() names the call and code for a log; a user is told msg::crypto_failed of them.
  CryptoError(std::string_view call, std::uint64_t code)
      : Error(std::string(call)), call_(call), code_(code) {}
  const std::string& call() const { return call_; }
  std::uint64_t code() const { return code_; }

 private:
  std::string call_;
  std::uint64_t code_;
};

// Overwrites `n` bytes at `data` with zeros, as a write the compiler may not leave out: keys and
// passwords are wiped before their memory is given back.
inline void wipe(void* data, std::size_t n) noexcept {
  volatile auto* bytes = static_cast<volatile unsigned char*>(data);
  while (n-- > 0) *bytes++ = 0;
}
template <class T, std::size_t N>
void wipe(std::array<T, N>& value) noexcept {
  wipe(value.data(), sizeof value);
}
template <class T>
void wipe(std::optional<T>& value) noexcept {
  if (value) wipe(*value);
}
// The whole buffer of `text`, beyond its size too.
inline void wipe(std::string& text) noexcept { wipe(text.data(), text.capacity()); }

// Wipes a password or key when the scope it was made in ends, on every way out.
template <class T>
class WipedOnExit {
 public:
  explicit WipedOnExit(T& value) : value_(value) {}
  ~WipedOnExit() { wipe(value_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  T& value_;
};

// Fills `out` from the system's cryptographic random source. throws CryptoError.
void random_bytes(std::span<std::uint8_t> out);

// PBKDF2-HMAC-SHA256 (RFC 8018) of `password` (bytes as given) and `salt`, `iterations`
// rounds, `out.size()` bytes of output. throws CryptoError.
void pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::span<std::uint8_t> out);

// PBKDF2-HMAC-SHA1 (RFC 8018), as pbkdf2_sha256 (WinZip's AES key derivation). throws
// CryptoError.
void pbkdf2_sha1(std::string_view password, std::span<const std::uint8_t> salt,
                 std::uint32_t iterations, std::span<std::uint8_t> out);

// SHA-256 of bytes given piece by piece (the summary of an archive's record heads, which may
// be many). throws CryptoError.
inline constexpr std::size_t kDigestBytes = 32;
using Digest = std::array<std::uint8_t, kDigestBytes>;
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::span<const std::uint8_t> bytes);
  void add(std::string_view bytes) {
    add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // The digest of everything added; the object is done with.
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// AES-256-GCM under one key, one whole message per call (encrypted archives cut a stream into
// segments, each a message of its own: no call is ever chained, and nothing is handed on
// before its tag has been checked). The key is set up once; one object serves one thread at a
// time.
class GcmKey {
 public:
  explicit GcmKey(const Key& key);
  ~GcmKey();
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;

  // Encrypts `data` in place and gives the tag over it and the additional data `aad`.
  // throws CryptoError.
  Tag seal(const Nonce& nonce, std::span<const std::uint8_t> aad, std::span<std::uint8_t> data);
  // Decrypts `data` in place when `tag` authenticates it and `aad`; false otherwise (what is in
  // `data` is then not to be used). throws CryptoError only when the library fails.
  bool open(const Nonce& nonce, std::span<const std::uint8_t> aad, std::span<std::uint8_t> data,
            const Tag& tag);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// HMAC-SHA1 (RFC 2104) under one key, of bytes given piece by piece. throws CryptoError.
inline constexpr std::size_t kSha1Bytes = 20;
using Sha1Mac = std::array<std::uint8_t, kSha1Bytes>;
class HmacSha1 {
 public:
  explicit HmacSha1(std::span<const std::uint8_t> key);
  ~HmacSha1();
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;
  void add(std::span<const std::uint8_t> bytes);
  // The code of everything added; the object is done with.
  Sha1Mac finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// AES-256 applied to whole 16-byte blocks, each on its own (ECB: no state passes from one
// call, or one block, to the next), in place. A mode such as a counter is made over it by its
// user, who encrypts the counter blocks. The key is set up once; one object serves one thread
// at a time.
inline constexpr std::size_t kAesBlockBytes = 16;
class AesBlocks {
 public:
  explicit AesBlocks(const Key& key);
  ~AesBlocks();
  AesBlocks(const AesBlocks&) = delete;
  AesBlocks& operator=(const AesBlocks&) = delete;
  // Encrypts `blocks` in place; its size is a whole number of blocks. throws CryptoError.
  void encrypt(std::span<std::uint8_t> blocks);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarvik::platform::crypto
