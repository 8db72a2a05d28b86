#pragma once
// Putting a verified package in place. The data directory holds every
// installed version as versions/<version>/ with bin/taviren-voice inside, and
// `current`, a relative symbolic link to the version in use: the package is
// unpacked into a fresh versions/.staging-* (each entry checked before it is
// written), then renamed to versions/<version>, then `current` is swapped in
// one rename. A failure leaves `current` as it was and removes the staging.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::updater {

inline constexpr std::string_view installed_executable = "bin/taviren-voice";

struct UnpackLimits {
  std::size_t max_entries = 10'000;
  std::uint64_t max_unpacked_bytes = 1ULL << 30;
};

// Unpacks `package` (a gzip-compressed tar) into `staging`, an empty
// directory. Refused: an absolute path; an empty, "." or ".." segment; a path
// given twice or below a symbolic link; a symbolic link that is absolute or
// leaves `staging`; hard links, devices, FIFOs and sockets; more entries or
// bytes than `limits`. Modes become 0755 (directories, executables) or 0644;
// owners are not restored.
std::expected<void, std::string> unpack_package(std::string_view package, const std::filesystem::path& staging,
                                                const UnpackLimits& limits = {});

// Installs `package` as `version` (a checked "a.b.c") under `data_dir` and
// points `current` at it; removes the other versions but `keep` (the one
// running).
std::expected<void, std::string> install_package(const std::filesystem::path& data_dir, std::string_view version,
                                                 std::string_view package, std::optional<std::string> keep,
                                                 const UnpackLimits& limits = {});

// The version directory the executable runs from, when it is
// <data_dir>/versions/<version>/bin/taviren-voice.
std::optional<std::string> running_version(const std::filesystem::path& data_dir,
                                           const std::filesystem::path& own_executable);

// What starts the program at login or for a deep link: `current`'s executable
// while the program runs from an installed version, else the program itself
// (a development build runs itself).
std::filesystem::path launch_executable(const std::filesystem::path& data_dir,
                                        const std::filesystem::path& own_executable);

// <data_dir>/current/bin/taviren-voice: what a restart after an update runs.
std::filesystem::path current_executable(const std::filesystem::path& data_dir);

}  // namespace tv::updater
