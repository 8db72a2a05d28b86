#include "util/files.hpp"

#include "config/build_settings.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tv::util {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_from_passwd() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<fs::path> absolute_dir(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  fs::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// Makes every missing directory of `dir` with mode 0700; existing ones are
// left as they are.
std::error_code make_private_dirs(const fs::path& dir) {
  fs::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  }
  return {};
}

// A directory this user alone owns and can enter: not a link, owner us,
// no access for group or others.
bool is_private_dir(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

fs::path private_temp_dir(const fs::path& temp) {
  std::string name = std::string(config::identifier) + "-" + std::to_string(::getuid());
  fs::path stable = temp / name;
  ::mkdir(stable.c_str(), 0700);
  if (is_private_dir(stable)) return stable;
  // Someone else holds that name (or it is not private): a fresh one.
  std::string pattern = (temp / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) return fs::path(pattern);
  return stable;
}

}  // namespace

DataDirSources data_dir_sources_from_environment() {
  DataDirSources sources;
  sources.xdg_data_home = env("XDG_DATA_HOME");
  sources.home = env("HOME");
  if (!sources.home || sources.home->empty()) sources.home = home_from_passwd();
  std::error_code ec;
  sources.temp = fs::temp_directory_path(ec);
  if (ec) sources.temp = "/tmp";
  return sources;
}

fs::path app_data_dir(const DataDirSources& sources) {
  std::optional<fs::path> dir;
  if (auto xdg = absolute_dir(sources.xdg_data_home)) {
    dir = *xdg / config::identifier;
  } else if (auto home = absolute_dir(sources.home)) {
    dir = *home / ".local" / "share" / config::identifier;
  }
  if (!dir) return private_temp_dir(sources.temp);
  make_private_dirs(*dir);
  return *dir;
}

fs::path app_data_dir() { return app_data_dir(data_dir_sources_from_environment()); }

std::expected<void, std::error_code> write_file_atomic(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) {
    if (auto ec = make_private_dirs(path.parent_path())) return std::unexpected(ec);
  }
  fs::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(last_error());
  auto fail = [&] {
    auto ec = last_error();
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  // An older temporary file may have had other rights.
  if (::fchmod(fd, 0600) != 0) return fail();
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  }
  return {};
}

std::expected<std::optional<std::string>, std::error_code> read_small_file(const fs::path& path,
                                                                           std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_error());
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    // Read no further than one piece past the limit: a huge file costs nothing.
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace tv::util
