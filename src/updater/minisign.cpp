#include "updater/minisign.hpp"

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tv::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t hash_bytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  });
}

// The file's lines without their line ends; a last line without "\n" counts.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::string_view error_text(MinisignError error) {
  switch (error) {
    case MinisignError::bad_public_key: return "the updater public key is not a minisign public key";
    case MinisignError::bad_signature_file: return "the signature is not a minisign signature";
    case MinisignError::unsupported_algorithm: return "the signature algorithm is not supported";
    case MinisignError::key_mismatch: return "the package is signed with another key";
    case MinisignError::bad_signature: return "the package signature does not match";
    case MinisignError::bad_global_signature: return "the trusted comment signature does not match";
  }
  return "signature error";
}

std::optional<std::string> decode_base64(std::string_view text) {
  init_sodium();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::expected<MinisignPublicKey, MinisignError> parse_public_key(std::string_view pubkey) {
  while (!pubkey.empty() && std::isspace(static_cast<unsigned char>(pubkey.front()))) pubkey.remove_prefix(1);
  while (!pubkey.empty() && std::isspace(static_cast<unsigned char>(pubkey.back()))) pubkey.remove_suffix(1);
  auto file = decode_base64(pubkey);
  if (!file) return std::unexpected(MinisignError::bad_public_key);
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
    return std::unexpected(MinisignError::bad_public_key);
  }
  auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || !raw->starts_with("Ed")) {
    return std::unexpected(MinisignError::bad_public_key);
  }
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10));
  return key;
}

std::expected<MinisignSignature, MinisignError> parse_signature(std::string_view minisig) {
  auto lines = lines_of(minisig);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return std::unexpected(MinisignError::bad_signature_file);
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(MinisignError::bad_signature_file);
  }
  if (!raw->starts_with("ED")) return std::unexpected(MinisignError::unsupported_algorithm);
  MinisignSignature signature;
  copy_into(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(signature.signature, std::string_view(*raw).substr(10));
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_into(signature.global_signature, *global);
  return signature;
}

std::expected<MinisignVerifier, MinisignError> MinisignVerifier::create(const MinisignPublicKey& key,
                                                                        MinisignSignature signature) {
  if (key.key_id != signature.key_id) return std::unexpected(MinisignError::key_mismatch);
  return MinisignVerifier(key, std::move(signature));
}

MinisignVerifier::MinisignVerifier(const MinisignPublicKey& key, MinisignSignature signature)
    : key_(key), signature_(std::move(signature)) {
  init_sodium();
  crypto_generichash_init(&hash_, nullptr, 0, hash_bytes);
}

void MinisignVerifier::update(std::string_view piece) {
  crypto_generichash_update(&hash_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
}

std::expected<void, MinisignError> MinisignVerifier::finish() {
  std::array<unsigned char, hash_bytes> digest{};
  crypto_generichash_final(&hash_, digest.data(), digest.size());
  if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data()) != 0) {
    return std::unexpected(MinisignError::bad_signature);
  }
  // The global signature covers the package signature and the trusted comment.
  std::string signed_text(signature_.signature.begin(), signature_.signature.end());
  signed_text += signature_.trusted_comment;
  if (crypto_sign_verify_detached(signature_.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                  key_.key.data()) != 0) {
    return std::unexpected(MinisignError::bad_global_signature);
  }
  return {};
}

std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name) {
  for (;;) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return field.substr(name.size() + 1);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace tv::updater
