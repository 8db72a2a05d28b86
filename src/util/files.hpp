#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tv::util {

// Where the per-user data directory is looked for.
struct DataDirSources {
  std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME
  std::optional<std::string> home;           // $HOME, else the password database
  std::filesystem::path temp;                // $TMPDIR, else /tmp
};

DataDirSources data_dir_sources_from_environment();

// The application's data directory, created with mode 0700:
// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier> (relative
// values do not count). When neither can be resolved, a private directory of
// this user under the temporary directory, never that shared directory itself.
std::filesystem::path app_data_dir();
std::filesystem::path app_data_dir(const DataDirSources& sources);

// Replaces `path` with `text` so that readers see the old or the new content,
// never a part: written to "<path>.tmp" (x.json -> x.json.tmp) with mode 0600,
// flushed, then renamed over `path`. Missing directories are made with 0700.
std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view text);

// The whole file when it holds at most `limit` bytes; none when there is no
// such file; std::errc::file_too_large for a longer one, without reading it.
std::expected<std::optional<std::string>, std::error_code> read_small_file(const std::filesystem::path& path,
                                                                           std::size_t limit);

}  // namespace tv::util
