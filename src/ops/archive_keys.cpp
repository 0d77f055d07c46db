#include "ops/archive_keys.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tarvik::ops {

// The layout of encrypted data counts the cipher's tag after every segment.
static_assert(format::kAuthTagBytes == platform::crypto::kTagBytes);

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Few archives are opened in one run: a list is enough.
struct KeyRing {
  std::mutex mutex;
  std::vector<std::pair<format::Encryption, platform::crypto::Key>> keys;
};

KeyRing& ring() {
  static KeyRing keys;
  return keys;
}

}  // namespace

platform::crypto::Key derive_key(const format::Encryption& encryption, std::string_view password) {
  platform::crypto::Key key{};
  platform::crypto::pbkdf2_sha256(password, encryption.salt, encryption.iterations, key);
  return key;
}

format::KeyCheck key_check(const platform::crypto::Key& key, const format::Encryption& encryption) {
  const std::string params = format::encryption_params_bytes(encryption.iterations, encryption.salt,
                                                             encryption.names_hidden);
  platform::crypto::GcmKey gcm(key);
  return gcm.seal(format::key_check_nonce(), bytes_of(params), {});
}

std::optional<platform::crypto::Key> checked_key(const format::Encryption& encryption,
                                                 std::string_view password) {
  platform::crypto::Key key = derive_key(encryption, password);
  if (key_check(key, encryption) != encryption.key_check) {
    platform::crypto::wipe(key);
    return std::nullopt;
  }
  return key;
}

std::pair<format::Encryption, platform::crypto::Key> new_encryption(std::string_view password,
                                                                    std::uint32_t iterations,
                                                                    bool names_hidden) {
  format::Encryption encryption;
  encryption.names_hidden = names_hidden;
  encryption.iterations = iterations;
  platform::crypto::random_bytes(encryption.salt);
  const platform::crypto::Key key = derive_key(encryption, password);
  encryption.key_check = key_check(key, encryption);
  return {encryption, key};
}

ClosingSeal::ClosingSeal(std::string_view header_bytes) { digest_.add(header_bytes); }

void ClosingSeal::add_record(std::string_view head_bytes) {
  digest_.add(head_bytes);
  ++records_;
}

format::ClosingTag ClosingSeal::seal(platform::crypto::GcmKey& key, std::uint16_t volumes) {
  const std::string aad = format::closing_aad(digest_.finish(), records_, volumes);
  return key.seal(format::closing_nonce(), bytes_of(aad), {});
}

bool ClosingSeal::holds(platform::crypto::GcmKey& key, std::uint16_t volumes,
                        const format::ClosingTag& stored) {
  const std::string aad = format::closing_aad(digest_.finish(), records_, volumes);
  return key.open(format::closing_nonce(), bytes_of(aad), {}, stored);
}

void remember_key(const format::Encryption& encryption, const platform::crypto::Key& key) {
  auto& keys = ring();
  std::lock_guard lock(keys.mutex);
  auto known = std::find_if(keys.keys.begin(), keys.keys.end(),
                            [&](const auto& entry) { return entry.first == encryption; });
  if (known != keys.keys.end())
    known->second = key;
  else
    keys.keys.emplace_back(encryption, key);
}

std::optional<platform::crypto::Key> remembered_key(const format::Encryption& encryption) {
  auto& keys = ring();
  std::lock_guard lock(keys.mutex);
  for (const auto& [known, key] : keys.keys)
    if (known == encryption) return key;
  return std::nullopt;
}

void forget_keys() {
  auto& keys = ring();
  std::lock_guard lock(keys.mutex);
  for (auto& entry : keys.keys) platform::crypto::wipe(entry.second);
  keys.keys.clear();
}

}  // namespace tarvik::ops
