#include "updater/package_install.hpp"

#include "support/temp_dir.hpp"
#include "updater/minisign.hpp"
#include "updater/minisign_keys.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace tv::updater {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string path;
  mode_t type = AE_IFREG;
  mode_t perm = 0644;
  std::string data{};
  std::string link{};  // symlink target
  std::string hardlink{};
};

Entry program(std::string data = "#!/bin/sh\necho new\n") {
  return {.path = "bin/taviren-voice", .perm = 0700, .data = std::move(data)};
}

// A gzip-compressed tar written as given: libarchive's writer does not
// sanitise paths, so hostile entries come out as they are.
std::string tar_gz(const std::vector<Entry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  std::vector<char> buffer(16 << 20);
  std::size_t used = 0;
  archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), e.type);
    archive_entry_set_perm(entry.get(), e.perm);
    if (!e.link.empty()) archive_entry_set_symlink(entry.get(), e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry.get(), e.hardlink.c_str());
    archive_entry_set_size(entry.get(), e.type == AE_IFREG && e.hardlink.empty() ? e.data.size() : 0);
    archive_write_header(writer.get(), entry.get());
    if (e.type == AE_IFREG && !e.data.empty()) archive_write_data(writer.get(), e.data.data(), e.data.size());
  }
  archive_write_close(writer.get());
  return std::string(buffer.data(), used);
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Looks up current/bin/taviren-voice over and over beside the installs, as
// start at login or a link would. A look-up also fails when the version it
// reached through `current` is pruned under it, once `current` names another:
// a failure counts only when `current` was not switched during the look-up.
// Comparing the link's text before and after cannot tell, as two reinstalls
// bring the same name back; inotify queues each rename before rename()
// returns, so before the install goes on to prune, and none is missed.
class CurrentWatcher {
 public:
  explicit CurrentWatcher(const fs::path& data_dir)
      : link_(data_dir / "current"), notify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (notify_ < 0 || ::inotify_add_watch(notify_, data_dir.c_str(), IN_MOVED_TO) < 0)
      throw std::system_error(errno, std::generic_category(), "inotify");
    looking_ = std::jthread([this](const std::stop_token& stop) { look(stop); });
  }
  ~CurrentWatcher() {
    stop();
    ::close(notify_);
  }
  CurrentWatcher(const CurrentWatcher&) = delete;
  CurrentWatcher& operator=(const CurrentWatcher&) = delete;

  // Stops looking; what `current` named each time its program was missing.
  std::vector<std::string> stop() {
    looking_.request_stop();
    if (looking_.joinable()) looking_.join();
    return missing_;
  }

 private:
  void look(const std::stop_token& stop) {
    const fs::path program = link_ / installed_executable;
    while (!stop.stop_requested()) {
      const std::uint64_t before = switches();
      std::error_code ignored;
      const fs::path name = fs::read_symlink(link_, ignored);
      if (::access(program.c_str(), X_OK) != 0 && switches() == before) missing_.push_back(name.string());
    }
  }

  // Renames onto `current` so far (a lost event counts as one).
  std::uint64_t switches() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got = 0; (got = ::read(notify_, buffer, sizeof buffer)) > 0;) {
      for (const char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_Q_OVERFLOW) != 0 || (event->len > 0 && link_.filename() == event->name)) ++switches_;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return switches_;
  }

  fs::path link_;
  int notify_;
  std::uint64_t switches_ = 0;
  std::vector<std::string> missing_;
  std::jthread looking_;
};

class PackageInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tv::test::make_temp_dir();
    data_ = root_ / "data";
    // The version running now, and one left from before it.
    fs::create_directories(data_ / "versions/0.3.1/bin");
    fs::create_directories(data_ / "versions/0.2.0/bin");
    test::write_file(data_ / "versions/0.3.1/bin/taviren-voice", "old");
    fs::create_directory_symlink("versions/0.3.1", data_ / "current");
    fs::create_directories(root_ / "outside");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path data_;
};

TEST_F(PackageInstallTest, InstallsTheVersionSwitchesCurrentAndKeepsOnlyTheRunningOne) {
  auto installed =
      install_package(data_, "0.4.0",
                      tar_gz({{.path = "bin/", .type = AE_IFDIR, .perm = 0700},
                              program(),
                              {.path = "share/notes.txt", .perm = 0600, .data = "notes"},
                              {.path = "lib/libtv.so", .type = AE_IFLNK, .link = "../share/notes.txt"}}),
                      "0.3.1");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(fs::read_symlink(data_ / "current"), "versions/0.4.0");
  EXPECT_EQ(test::read_file(data_ / "current/bin/taviren-voice"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(mode_of(data_ / "versions/0.4.0/bin/taviren-voice"), 0755U);
  EXPECT_EQ(mode_of(data_ / "versions/0.4.0/bin"), 0755U);
  EXPECT_EQ(mode_of(data_ / "versions/0.4.0/share/notes.txt"), 0644U);
  EXPECT_EQ(test::read_file(data_ / "versions/0.4.0/lib/libtv.so"), "notes");
  EXPECT_EQ(names_in(data_ / "versions"), (std::vector<std::string>{"0.3.1", "0.4.0"}));
  EXPECT_EQ(names_in(data_), (std::vector<std::string>{"current", "versions"}));
}

TEST_F(PackageInstallTest, RefusesHostilePackagesWithoutTouchingAnythingOutsideTheStaging) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const std::string escape = "../../../../outside/planted";
  const Case cases[] = {
      {"an absolute path", {program(), {.path = (root_ / "outside/planted").string(), .data = "x"}}},
      {"a '..' segment", {program(), {.path = escape, .data = "x"}}},
      {"a '..' inside the path", {program(), {.path = "bin/../../../../../outside/planted", .data = "x"}}},
      {"a '.' segment", {{.path = "./bin/taviren-voice", .perm = 0755, .data = "x"}}},
      {"an empty segment", {program(), {.path = "share//x", .data = "x"}}},
      {"a repeated path", {program(), program("#!/bin/sh\necho second\n")}},
      {"an absolute link", {program(), {.path = "out", .type = AE_IFLNK, .link = (root_ / "outside").string()}}},
      {"a link that climbs out", {program(), {.path = "lib/out", .type = AE_IFLNK, .link = "../../outside"}}},
      {"a link through a link",
       {program(),
        {.path = "here", .type = AE_IFLNK, .link = "."},
        {.path = "lib/out", .type = AE_IFLNK, .link = "../here/.."}}},
      {"a file below a link",
       {program(), {.path = "sub", .type = AE_IFLNK, .link = "bin"}, {.path = "sub/planted", .data = "x"}}},
      {"a hard link", {program(), {.path = "bin/copy", .hardlink = "bin/taviren-voice"}}},
      {"a FIFO", {program(), {.path = "pipe", .type = AE_IFIFO}}},
      {"a device", {program(), {.path = "dev", .type = AE_IFCHR}}},
      {"no program", {{.path = "bin/other", .perm = 0755, .data = "x"}}},
      {"a program that is not executable", {{.path = "bin/taviren-voice", .perm = 0644, .data = "x"}}},
      {"a program that is a link",
       {{.path = "bin/real", .perm = 0755, .data = "x"},
        {.path = "bin/taviren-voice", .type = AE_IFLNK, .link = "real"}}},
      {"not a tar", {}},
  };
  for (const auto& c : cases) {
    const std::string package = c.entries.empty() ? std::string("not gzip at all") : tar_gz(c.entries);
    auto installed = install_package(data_, "0.4.0", package, "0.3.1");
    EXPECT_FALSE(installed) << c.name;
    EXPECT_EQ(fs::read_symlink(data_ / "current"), "versions/0.3.1") << c.name;
    EXPECT_EQ(names_in(data_ / "versions"), (std::vector<std::string>{"0.2.0", "0.3.1"})) << c.name;
    EXPECT_TRUE(fs::is_empty(root_ / "outside")) << c.name;
  }
}

TEST_F(PackageInstallTest, RefusesPackagesBeyondTheLimits) {
  std::vector<Entry> many{program()};
  for (int i = 0; i < 5; ++i) many.push_back({.path = "share/" + std::to_string(i), .data = "x"});
  EXPECT_FALSE(install_package(data_, "0.4.0", tar_gz(many), "0.3.1", {.max_entries = 5}));
  EXPECT_TRUE(install_package(data_, "0.4.0", tar_gz(many), "0.3.1", {.max_entries = 6}));

  EXPECT_FALSE(install_package(data_, "0.5.0", tar_gz({program(std::string(2000, 'x'))}), "0.3.1",
                               {.max_unpacked_bytes = 1999}));
  EXPECT_EQ(fs::read_symlink(data_ / "current"), "versions/0.4.0");
}

// Reinstalling the version `current` names: a look-up of
// current/bin/taviren-voice never finds it missing, and only one copy stays.
TEST_F(PackageInstallTest, AReinstallOfTheCurrentVersionNeverLeavesCurrentDangling) {
  const std::string package = tar_gz({program()});
  ASSERT_TRUE(install_package(data_, "0.4.0", package, std::nullopt));
  CurrentWatcher watcher(data_);
  for (int i = 0; i < 200; ++i) {
    auto installed = install_package(data_, "0.4.0", package, std::nullopt);
    ASSERT_TRUE(installed) << installed.error();
  }
  EXPECT_EQ(watcher.stop(), std::vector<std::string>{});
  EXPECT_EQ(names_in(data_ / "versions").size(), 1u);
  EXPECT_EQ(test::read_file(data_ / "current/bin/taviren-voice"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(running_version(data_, fs::canonical(data_ / "current/bin/taviren-voice")),
            fs::read_symlink(data_ / "current").filename().string());
}

// Archives found by fuzzing make libarchive fail without a message, which
// threw out of the install: this one, a gzip stream with one byte changed
// near its end, fails so when it is opened.
TEST_F(PackageInstallTest, AnArchiveErrorWithoutMessageIsAnError) {
  const std::string package =
      decode_base64(
          "H4sIAM2fI2sC/+3SMQ6DMAxAUc+cIqhzRRLJ9DyAIiULSEA5f9NuRayAEP8t9ubhu019JTuz2Uv1N7P13NhrdSpG5QDvaW7GfFLuqc3952ZJ"
          "Y+ify5C6cEZ/7//7O+edFWPpv7tHWX1fYIpF6OJgYioEAAAAAAAAAAAAAAAAwEV0AGMNQ/gAKAAA")
          .value();
  std::expected<void, std::string> unpacked;
  EXPECT_NO_THROW(unpacked = unpack_package(package, root_ / "outside"));
  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().find("unknown error"), std::string::npos) << unpacked.error();
}

// The data directory reached through a symbolic link: the executable's path
// comes resolved, and the running version must still be recognised, or an
// install prunes it.
TEST_F(PackageInstallTest, TheRunningVersionIsRecognisedBehindASymbolicLink) {
  const fs::path linked = root_ / "linked-data";
  fs::create_directory_symlink(data_, linked);
  const fs::path executable = data_ / "versions/0.3.1/bin/taviren-voice";
  EXPECT_EQ(running_version(linked, executable), "0.3.1");
  EXPECT_EQ(running_version(data_, linked / "versions/0.3.1/bin/taviren-voice"), "0.3.1");
  EXPECT_EQ(launch_executable(linked, executable), linked / "current/bin/taviren-voice");

  ASSERT_TRUE(install_package(linked, "0.4.0", tar_gz({program()}), running_version(linked, executable)));
  EXPECT_EQ(names_in(data_ / "versions"), (std::vector<std::string>{"0.3.1", "0.4.0"}));
}

TEST(LaunchExecutable, IsCurrentOnlyForAnInstalledVersion) {
  const fs::path data = "/home/u/.local/share/mn.taviren.voice";
  EXPECT_EQ(running_version(data, data / "versions/0.3.1/bin/taviren-voice"), "0.3.1");
  EXPECT_EQ(launch_executable(data, data / "versions/0.3.1/bin/taviren-voice"), data / "current/bin/taviren-voice");
  for (const fs::path& other :
       {fs::path("/work/build/src/app/taviren-voice"), data / "current/bin/taviren-voice",
        data / "versions/.staging-x/bin/taviren-voice", data / "versions/bin/taviren-voice"}) {
    EXPECT_FALSE(running_version(data, other)) << other;
    EXPECT_EQ(launch_executable(data, other), other);
  }
}

}  // namespace
}  // namespace tv::updater
