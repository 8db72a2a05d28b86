#include "updater/package_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

namespace tv::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view versions_dir = "versions";
constexpr std::string_view current_link = "current";
constexpr std::string_view staging_prefix = ".staging-";

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// libarchive may fail without a message.
std::string archive_error_text(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? text : "unknown error";
}

std::string errno_text(std::string_view what, const fs::path& path) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// The entry's path as checked segments joined by "/", or why it is refused.
// A directory entry may end in one "/".
std::expected<std::string, std::string> checked_path(std::string_view path, bool directory) {
  if (directory && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty() || path.front() == '/') return std::unexpected(fmt::format("refused entry path `{}`", path));
  for (std::string_view segment : segments_of(path)) {
    if (segment.empty() || segment == "." || segment == "..") {
      return std::unexpected(fmt::format("refused entry path `{}`", path));
    }
  }
  return std::string(path);
}

// A link stays inside the unpacked tree: relative, its ".." only leading (so
// they climb real directories) and never above the tree's root.
bool link_stays_inside(std::string_view entry_path, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = segments_of(entry_path).size() - 1;
  bool descending = false;
  for (std::string_view segment : segments_of(target)) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (descending || depth == 0) return false;
      --depth;
    } else {
      descending = true;
    }
  }
  return true;
}

bool below_any(const std::string& path, const std::set<std::string>& links) {
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (links.contains(path.substr(0, slash))) return true;
  }
  return false;
}

std::expected<void, std::string> fsync_path(const fs::path& path, int flags) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.fd < 0 || ::fsync(fd.fd) != 0) return std::unexpected(errno_text("could not sync", path));
  return {};
}

std::expected<void, std::string> write_entry_file(archive* reader, const fs::path& path, mode_t mode,
                                                  std::uint64_t& unpacked, const UnpackLimits& limits) {
  Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (out.fd < 0) return std::unexpected(errno_text("could not create", path));
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    la_ssize_t read = archive_read_data(reader, buffer.data(), buffer.size());
    if (read < 0) return std::unexpected(archive_error_text(reader));
    if (read == 0) break;
    unpacked += static_cast<std::uint64_t>(read);
    if (unpacked > limits.max_unpacked_bytes) return std::unexpected("the package unpacks to too many bytes");
    for (la_ssize_t written = 0; written < read;) {
      ssize_t n = ::write(out.fd, buffer.data() + written, static_cast<std::size_t>(read - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text("could not write", path));
      }
      written += n;
    }
  }
  // open() applied the umask.
  if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0)
    return std::unexpected(errno_text("could not write", path));
  return {};
}

std::expected<void, std::string> make_directories(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return std::unexpected(fmt::format("could not create {}: {}", path.string(), error.message()));
  fs::permissions(path, fs::perms(0755), error);
  return {};
}

// Removes the staging directory unless released.
struct RemoveUnlessKept {
  fs::path path;
  ~RemoveUnlessKept() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

std::expected<fs::path, std::string> make_staging(const fs::path& versions) {
  std::error_code error;
  fs::create_directories(versions, error);
  if (error) return std::unexpected(fmt::format("could not create {}: {}", versions.string(), error.message()));
  std::string pattern = (versions / (std::string(staging_prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text("could not create", pattern));
  return fs::path(pattern);
}

std::expected<void, std::string> check_executable(const fs::path& root) {
  struct stat info {};
  fs::path program = root / installed_executable;
  if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return std::unexpected(fmt::format("the package has no executable {}", installed_executable));
  }
  return {};
}

// Points `current` at the version in one rename, so it is never missing.
std::expected<void, std::string> switch_current(const fs::path& data_dir, std::string_view version) {
  const fs::path link = data_dir / current_link;
  const fs::path fresh = data_dir / (std::string(current_link) + ".new");
  std::error_code error;
  fs::remove(fresh, error);
  fs::create_directory_symlink(fs::path(versions_dir) / version, fresh, error);
  if (!error) fs::rename(fresh, link, error);
  if (error) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return std::unexpected(fmt::format("could not point {} at {}: {}", link.string(), version, error.message()));
  }
  return fsync_path(data_dir, O_RDONLY | O_DIRECTORY);
}

// versions/<version>, or versions/<version>-<n> while that name is taken:
// reinstalling the version `current` names must not remove the directory
// `current` (and with it the start-at-login and link entries) points at
// before `current` points at the new one; the old one is pruned after.
fs::path free_version_dir(const fs::path& versions, std::string_view version) {
  fs::path candidate = versions / version;
  std::error_code ignored;
  for (int n = 2; fs::symlink_status(candidate, ignored).type() != fs::file_type::not_found; ++n)
    candidate = versions / fmt::format("{}-{}", version, n);
  return candidate;
}

void prune_versions(const fs::path& versions, std::string_view installed, const std::optional<std::string>& keep) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(versions, error)) {
    const std::string name = entry.path().filename().string();
    if (name == installed || (keep && name == *keep)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::expected<void, std::string> unpack_package(std::string_view package, const fs::path& staging,
                                                const UnpackLimits& limits) {
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) throw std::bad_alloc();
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return std::unexpected(fmt::format("not a gzip-compressed tar: {}", archive_error_text(reader.get())));
  }

  std::set<std::string> seen;
  std::set<std::string> links;
  std::uint64_t unpacked = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK)
      return std::unexpected(fmt::format("unreadable package: {}", archive_error_text(reader.get())));
    if (seen.size() >= limits.max_entries) return std::unexpected("the package has too many entries");

    const mode_t type = archive_entry_filetype(entry);
    const char* raw_path = archive_entry_pathname(entry);
    if (raw_path == nullptr) return std::unexpected("an entry without a path");
    auto path = checked_path(raw_path, type == AE_IFDIR);
    if (!path) return std::unexpected(path.error());
    if (!seen.insert(*path).second) return std::unexpected(fmt::format("the entry `{}` is given twice", *path));
    if (below_any(*path, links)) return std::unexpected(fmt::format("the entry `{}` lies below a link", *path));
    if (archive_entry_hardlink(entry) != nullptr)
      return std::unexpected(fmt::format("the entry `{}` is a hard link", *path));

    const fs::path target = staging / *path;
    if (auto parent = make_directories(target.parent_path()); !parent) return parent;
    if (type == AE_IFDIR) {
      if (auto made = make_directories(target); !made) return made;
    } else if (type == AE_IFREG) {
      if (archive_entry_size(entry) < 0 ||
          static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_unpacked_bytes - unpacked) {
        return std::unexpected("the package unpacks to too many bytes");
      }
      const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
      if (auto written = write_entry_file(reader.get(), target, mode, unpacked, limits); !written) return written;
    } else if (type == AE_IFLNK) {
      const char* link_target = archive_entry_symlink(entry);
      if (link_target == nullptr || !link_stays_inside(*path, link_target)) {
        return std::unexpected(fmt::format("the link `{}` leaves the package", *path));
      }
      if (::symlink(link_target, target.c_str()) != 0)
        return std::unexpected(errno_text("could not create", target));
      links.insert(*path);
    } else {
      return std::unexpected(fmt::format("the entry `{}` is not a file, directory or link", *path));
    }
  }
  return {};
}

std::expected<void, std::string> install_package(const fs::path& data_dir, std::string_view version,
                                                 std::string_view package, std::optional<std::string> keep,
                                                 const UnpackLimits& limits) {
  const fs::path versions = data_dir / versions_dir;
  auto staging = make_staging(versions);
  if (!staging) return std::unexpected(staging.error());
  RemoveUnlessKept cleanup{*staging};

  if (auto unpacked = unpack_package(package, *staging, limits); !unpacked) return unpacked;
  if (auto checked = check_executable(*staging); !checked) return checked;
  if (auto synced = fsync_path(*staging, O_RDONLY | O_DIRECTORY); !synced) return synced;

  if (keep && *keep == version) return std::unexpected(fmt::format("version {} is the one running", version));
  const fs::path installed = free_version_dir(versions, version);
  const std::string name = installed.filename().string();
  std::error_code error;
  fs::rename(*staging, installed, error);
  if (error)
    return std::unexpected(fmt::format("could not move the package to {}: {}", installed.string(), error.message()));
  cleanup.path = installed;  // until `current` points at it
  if (auto synced = fsync_path(versions, O_RDONLY | O_DIRECTORY); !synced) return synced;
  if (auto switched = switch_current(data_dir, name); !switched) return switched;
  cleanup.path.clear();

  prune_versions(versions, name, keep);
  return {};
}

std::optional<std::string> running_version(const fs::path& data_dir, const fs::path& own_executable) {
  // The executable's path comes resolved from /proc/self/exe; a data
  // directory behind a symbolic link must be resolved the same way.
  std::error_code ignored;
  const fs::path relative =
      fs::weakly_canonical(own_executable, ignored).lexically_relative(fs::weakly_canonical(data_dir, ignored));
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(part.string());
  if (parts.size() != 4 || parts[0] != versions_dir || parts[2] != "bin" || parts[3] != "taviren-voice" ||
      parts[1].starts_with('.')) {
    return std::nullopt;
  }
  return parts[1];
}

fs::path launch_executable(const fs::path& data_dir, const fs::path& own_executable) {
  if (running_version(data_dir, own_executable)) return current_executable(data_dir);
  return own_executable;
}

fs::path current_executable(const fs::path& data_dir) { return data_dir / current_link / installed_executable; }

}  // namespace tv::updater
