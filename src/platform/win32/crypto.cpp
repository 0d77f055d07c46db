// The cryptography from the system's CNG (bcrypt.dll): BCryptGenRandom, BCryptDeriveKeyPBKDF2
// over HMAC-SHA256 and HMAC-SHA1, AES-256-GCM with one BCryptEncrypt/BCryptDecrypt call per
// whole message, in place (never a chain of calls: Wine's CNG restarts the counter at each
// one), AES-256 in ECB mode (no state between calls at all), and HMAC-SHA1 as a keyed hash.
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace tarvik::platform::crypto {

namespace {

constexpr NTSTATUS kAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);

[[noreturn]] void fail(const char* call, NTSTATUS status) {
  throw CryptoError(call, static_cast<std::uint32_t>(status));
}

void check(NTSTATUS status, const char* call) {
  if (!BCRYPT_SUCCESS(status)) fail(call, status);
}

// CNG counts in ULONG: lengths beyond it are refused rather than cut.
ULONG ulong_size(std::size_t size, const char* call) {
  if (size != static_cast<ULONG>(size)) fail(call, kInvalidParameter);
  return static_cast<ULONG>(size);
}

// CNG wants a buffer even for no bytes, and takes its inputs as PUCHAR without writing them.
PUCHAR buffer(const std::uint8_t* data, std::size_t size) {
  static std::uint8_t empty = 0;
  return size ? const_cast<PUCHAR>(data) : &empty;
}

struct AlgorithmClose {
  using pointer = BCRYPT_ALG_HANDLE;
  void operator()(BCRYPT_ALG_HANDLE h) const { ::BCryptCloseAlgorithmProvider(h, 0); }
};
using Algorithm = std::unique_ptr<void, AlgorithmClose>;

Algorithm open_algorithm(LPCWSTR id, ULONG flags) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  check(::BCryptOpenAlgorithmProvider(&handle, id, nullptr, flags), "BCryptOpenAlgorithmProvider");
  return Algorithm(handle);
}

// The algorithm handles, opened once per process (CNG lets several threads use them at once;
// each GcmKey has its own key handle).
struct Providers {
  Algorithm aes_gcm;
  Algorithm aes_ecb;
  Algorithm hmac_sha256;
  Algorithm hmac_sha1;
  Algorithm sha256;
};

void set_chaining_mode(const Algorithm& aes, const wchar_t* mode, std::size_t mode_bytes) {
  check(::BCryptSetProperty(aes.get(), BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                            static_cast<ULONG>(mode_bytes), 0),
        "BCryptSetProperty(BCRYPT_CHAINING_MODE)");
}

const Providers& providers() {
  static const Providers opened = [] {
    Providers p;
    p.aes_gcm = open_algorithm(BCRYPT_AES_ALGORITHM, 0);
    set_chaining_mode(p.aes_gcm, BCRYPT_CHAIN_MODE_GCM, sizeof(BCRYPT_CHAIN_MODE_GCM));
    p.aes_ecb = open_algorithm(BCRYPT_AES_ALGORITHM, 0);
    set_chaining_mode(p.aes_ecb, BCRYPT_CHAIN_MODE_ECB, sizeof(BCRYPT_CHAIN_MODE_ECB));
    p.hmac_sha256 = open_algorithm(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    p.hmac_sha1 = open_algorithm(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    p.sha256 = open_algorithm(BCRYPT_SHA256_ALGORITHM, 0);
    return p;
  }();
  return opened;
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t piece = std::min<std::size_t>(out.size(), ULONG{0x80000000});
    check(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(piece),
                            BCRYPT_USE_SYSTEM_PREFERRED_RNG),
          "BCryptGenRandom");
    out = out.subspan(piece);
  }
}

namespace {
void pbkdf2(const Algorithm& hmac, std::string_view password, std::span<const std::uint8_t> salt,
            std::uint32_t iterations, std::span<std::uint8_t> out) {
  constexpr const char* kCall = "BCryptDeriveKeyPBKDF2";
  const auto* pass = reinterpret_cast<const std::uint8_t*>(password.data());
  check(::BCryptDeriveKeyPBKDF2(hmac.get(), buffer(pass, password.size()),
                                ulong_size(password.size(), kCall),
                                buffer(salt.data(), salt.size()), ulong_size(salt.size(), kCall),
                                iterations, out.data(), ulong_size(out.size(), kCall), 0),
        kCall);
}
}  // namespace

void pbkdf2_sha256(std::string_view password, std::span<const std::uint8_t> salt,
                   std::uint32_t iterations, std::span<std::uint8_t> out) {
  pbkdf2(providers().hmac_sha256, password, salt, iterations, out);
}

void pbkdf2_sha1(std::string_view password, std::span<const std::uint8_t> salt,
                 std::uint32_t iterations, std::span<std::uint8_t> out) {
  pbkdf2(providers().hmac_sha1, password, salt, iterations, out);
}

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  check(::BCryptCreateHash(providers().sha256.get(), &state_->hash, nullptr, 0, nullptr, 0, 0),
        "BCryptCreateHash");
}

Sha256::~Sha256() {
  if (state_->hash) ::BCryptDestroyHash(state_->hash);
}

void Sha256::add(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), ULONG{0x40000000});
    check(::BCryptHashData(state_->hash, buffer(bytes.data(), piece), static_cast<ULONG>(piece), 0),
          "BCryptHashData");
    bytes = bytes.subspan(piece);
  }
}

Digest Sha256::finish() {
  Digest digest{};
  check(::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
        "BCryptFinishHash");
  return digest;
}

struct GcmKey::State {
  BCRYPT_KEY_HANDLE key = nullptr;

  // One whole message through one call, in place (CNG allows that for GCM). A decrypting call
  // checks `tag`; an encrypting one writes it.
  NTSTATUS call(bool encrypt, const Nonce& nonce, std::span<const std::uint8_t> aad,
                std::span<std::uint8_t> data, Tag& tag) {
    const char* name = encrypt ? "BCryptEncrypt" : "BCryptDecrypt";
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce.data());
    info.cbNonce = static_cast<ULONG>(nonce.size());
    info.pbAuthData = aad.empty() ? nullptr : const_cast<PUCHAR>(aad.data());
    info.cbAuthData = ulong_size(aad.size(), name);
    info.pbTag = tag.data();
    info.cbTag = static_cast<ULONG>(tag.size());
    const ULONG size = ulong_size(data.size(), name);
    PUCHAR bytes = buffer(data.data(), data.size());
    ULONG done = 0;
    return encrypt ? ::BCryptEncrypt(key, bytes, size, &info, nullptr, 0, bytes, size, &done, 0)
                   : ::BCryptDecrypt(key, bytes, size, &info, nullptr, 0, bytes, size, &done, 0);
  }
};

GcmKey::GcmKey(const Key& key) : state_(std::make_unique<State>()) {
  check(::BCryptGenerateSymmetricKey(providers().aes_gcm.get(), &state_->key, nullptr, 0,
                                     const_cast<PUCHAR>(key.data()),
                                     static_cast<ULONG>(key.size()), 0),
        "BCryptGenerateSymmetricKey");
}

GcmKey::~GcmKey() { ::BCryptDestroyKey(state_->key); }

Tag GcmKey::seal(const Nonce& nonce, std::span<const std::uint8_t> aad,
                 std::span<std::uint8_t> data) {
  Tag tag{};
  check(state_->call(true, nonce, aad, data, tag), "BCryptEncrypt");
  return tag;
}

bool GcmKey::open(const Nonce& nonce, std::span<const std::uint8_t> aad,
                  std::span<std::uint8_t> data, const Tag& tag) {
  Tag expected = tag;
  const NTSTATUS status = state_->call(false, nonce, aad, data, expected);
  if (status == kAuthTagMismatch) return false;
  check(status, "BCryptDecrypt");
  return true;
}

struct HmacSha1::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

HmacSha1::HmacSha1(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
  constexpr const char* kCall = "BCryptCreateHash";
  check(::BCryptCreateHash(providers().hmac_sha1.get(), &state_->hash, nullptr, 0,
                           buffer(key.data(), key.size()), ulong_size(key.size(), kCall), 0),
        kCall);
}

HmacSha1::~HmacSha1() {
  if (state_->hash) ::BCryptDestroyHash(state_->hash);
}

void HmacSha1::add(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = std::min<std::size_t>(bytes.size(), ULONG{0x40000000});
    check(::BCryptHashData(state_->hash, buffer(bytes.data(), piece), static_cast<ULONG>(piece), 0),
          "BCryptHashData");
    bytes = bytes.subspan(piece);
  }
}

Sha1Mac HmacSha1::finish() {
  Sha1Mac mac{};
  check(::BCryptFinishHash(state_->hash, mac.data(), static_cast<ULONG>(mac.size()), 0),
        "BCryptFinishHash");
  return mac;
}

struct AesBlocks::State {
  BCRYPT_KEY_HANDLE key = nullptr;
};

AesBlocks::AesBlocks(const Key& key) : state_(std::make_unique<State>()) {
  check(::BCryptGenerateSymmetricKey(providers().aes_ecb.get(), &state_->key, nullptr, 0,
                                     const_cast<PUCHAR>(key.data()),
                                     static_cast<ULONG>(key.size()), 0),
        "BCryptGenerateSymmetricKey");
}

AesBlocks::~AesBlocks() { ::BCryptDestroyKey(state_->key); }

// ECB keeps nothing between calls (no chaining value, no counter): any cut of the blocks into
// calls gives the same bytes.
void AesBlocks::encrypt(std::span<std::uint8_t> blocks) {
  constexpr const char* kCall = "BCryptEncrypt";
  if (blocks.size() % kAesBlockBytes != 0) fail(kCall, kInvalidParameter);
  constexpr std::size_t kPiece = std::size_t{0x40000000};  // a whole number of blocks
  while (!blocks.empty()) {
    const std::size_t piece = std::min(blocks.size(), kPiece);
    ULONG done = 0;
    check(::BCryptEncrypt(state_->key, blocks.data(), static_cast<ULONG>(piece), nullptr, nullptr, 0,
                          blocks.data(), static_cast<ULONG>(piece), &done, 0),
          kCall);
    if (done != piece) fail(kCall, kInvalidParameter);
    blocks = blocks.subspan(piece);
  }
}

}  // namespace tarvik::platform::crypto
