#pragma once
// Fetching a release's package: streamed, capped, and checked against its
// minisign signature piece by piece, so a package is handed on only once
// both signatures hold.
#include "net/http_client.hpp"
#include "runtime/task.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tv::updater {

// Called for each received piece: its length and the length the reply
// states for the whole package (none when it states none).
using OnPiece = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)>;

// The verified package, or the reason it is not there. A stated length above
// `max_bytes` is refused before the body is read; a longer body is cut off.
// The signature's trusted comment must carry the release's version as its
// field "version".
runtime::Task<std::expected<std::string, std::string>> download_package(const net::HttpClient& client,
                                                                        const Release& release,
                                                                        const MinisignPublicKey& key,
                                                                        std::uint64_t max_bytes, OnPiece on_piece);

}  // namespace tv::updater
