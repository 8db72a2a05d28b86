#include "updater/download.hpp"

#include <charconv>
#include <fmt/format.h>

namespace tv::updater {

namespace {

std::optional<std::uint64_t> stated_length(const net::HttpHead& head) {
  auto value = head.header("content-length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return length;
}

std::expected<MinisignVerifier, std::string> verifier_for(const Release& release, const MinisignPublicKey& key) {
  auto text = decode_base64(release.signature);
  if (!text) return std::unexpected(std::string(error_text(MinisignError::bad_signature_file)));
  auto signature = parse_signature(*text);
  if (!signature) return std::unexpected(std::string(error_text(signature.error())));
  auto verifier = MinisignVerifier::create(key, std::move(*signature));
  if (!verifier) return std::unexpected(std::string(error_text(verifier.error())));
  return std::move(*verifier);
}

}  // namespace

runtime::Task<std::expected<std::string, std::string>> download_package(const net::HttpClient& client,
                                                                        const Release& release,
                                                                        const MinisignPublicKey& key,
                                                                        std::uint64_t max_bytes, OnPiece on_piece) {
  auto verifier = verifier_for(release, key);
  if (!verifier) co_return std::unexpected(verifier.error());

  net::HttpRequest request{.url = release.url};
  auto stream = co_await client.open(std::move(request));
  if (!stream) co_return std::unexpected(std::string(net::error_text(stream.error())));
  if (stream->status() != 200)
    co_return std::unexpected(fmt::format("the package request answered {}", stream->status()));
  const std::optional<std::uint64_t> total = stated_length(stream->head());
  if (total && *total > max_bytes) {
    co_return std::unexpected(fmt::format("the package is larger than {} bytes", max_bytes));
  }

  std::string package;
  for (;;) {
    auto piece = co_await stream->next();
    if (!piece) co_return std::unexpected(std::string(net::error_text(piece.error())));
    if (!*piece) break;
    if ((*piece)->size() > max_bytes - package.size()) {
      co_return std::unexpected(fmt::format("the package is larger than {} bytes", max_bytes));
    }
    verifier->update(**piece);
    package += **piece;
    on_piece((*piece)->size(), total);
  }
  if (auto verified = verifier->finish(); !verified)
    co_return std::unexpected(std::string(error_text(verified.error())));
  // The manifest is not signed: without this a compromised update server
  // could serve an older, validly signed package under a newer number.
  if (trusted_field(verifier->trusted_comment(), "version") != std::optional<std::string_view>(release.version))
    co_return std::unexpected(fmt::format("the package is not signed as version {}", release.version));
  co_return package;
}

}  // namespace tv::updater
