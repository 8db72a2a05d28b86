#include "util/files.hpp"

#include "config/build_settings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tv::util {
namespace {

namespace fs = std::filesystem;

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tv-util-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

using AppDataDir = TempDir;

TEST_F(AppDataDir, PrefersXdgDataHome) {
  auto dir = app_data_dir({root_.string() + "/xdg", root_.string() + "/home", root_});
  EXPECT_EQ(dir, root_ / "xdg" / config::identifier);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(root_ / "xdg"), 0700u);
}

TEST_F(AppDataDir, FallsBackToHomeWhenXdgIsUnsetEmptyOrRelative) {
  for (const std::optional<std::string>& xdg : {std::optional<std::string>(), std::optional<std::string>(""),
                                                std::optional<std::string>("relative/share")}) {
    auto dir = app_data_dir({xdg, root_.string() + "/home", root_});
    EXPECT_EQ(dir, root_ / "home" / ".local" / "share" / config::identifier);
    EXPECT_EQ(mode(dir), 0700u);
  }
}

TEST_F(AppDataDir, UnresolvableUsesAPrivateTemporaryDirectory) {
  auto dir = app_data_dir({std::nullopt, std::string("not/absolute"), root_});
  EXPECT_NE(dir, root_);
  EXPECT_EQ(dir.parent_path(), root_);
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(app_data_dir({std::nullopt, std::nullopt, root_}), dir) << "the same directory next time";
}

TEST_F(AppDataDir, SharedNameTakenBySomethingElseIsNotUsed) {
  fs::path taken = root_ / (std::string(config::identifier) + "-" + std::to_string(::getuid()));
  fs::create_directory(taken);
  fs::permissions(taken, fs::perms::all);  // world-writable: not ours alone
  auto dir = app_data_dir({std::nullopt, std::nullopt, root_});
  EXPECT_NE(dir, taken);
  EXPECT_EQ(mode(dir), 0700u);

  fs::remove(taken);
  fs::create_directory_symlink(root_ / "elsewhere", taken);
  fs::create_directory(root_ / "elsewhere");
  EXPECT_NE(app_data_dir({std::nullopt, std::nullopt, root_}), taken);
}

using WriteFileAtomic = TempDir;

TEST_F(WriteFileAtomic, WritesPrivatelyAndReplaces) {
  fs::path file = root_ / "a" / "b" / "kv.json";
  ASSERT_TRUE(write_file_atomic(file, "{\"x\":1}").has_value());
  EXPECT_EQ(read(file), "{\"x\":1}");
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(root_ / "a"), 0700u);
  EXPECT_EQ(mode(root_ / "a" / "b"), 0700u);
  EXPECT_FALSE(fs::exists(root_ / "a" / "b" / "kv.json.tmp"));

  ASSERT_TRUE(write_file_atomic(file, "{}").has_value());
  EXPECT_EQ(read(file), "{}");
}

TEST_F(WriteFileAtomic, TightensALeftoverTemporaryFile) {
  fs::path file = root_ / "remote.json";
  { std::ofstream(root_ / "remote.json.tmp") << "stale and longer"; }
  fs::permissions(root_ / "remote.json.tmp", fs::perms::all);
  ASSERT_TRUE(write_file_atomic(file, "new").has_value());
  EXPECT_EQ(read(file), "new");
  EXPECT_EQ(mode(file), 0600u);
}

TEST_F(WriteFileAtomic, FailuresAreReportedAndLeaveNoTemporaryFile) {
  { std::ofstream(root_ / "plain") << "x"; }
  auto under_file = write_file_atomic(root_ / "plain" / "kv.json", "{}");
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error(), std::errc::not_a_directory);

  fs::create_directories(root_ / "remote.json" / "inside");
  auto over_directory = write_file_atomic(root_ / "remote.json", "{}");
  ASSERT_FALSE(over_directory.has_value());
  EXPECT_EQ(over_directory.error(), std::errc::is_a_directory);
  EXPECT_FALSE(fs::exists(root_ / "remote.json.tmp"));
  EXPECT_TRUE(fs::exists(root_ / "remote.json" / "inside"));
}

TEST_F(WriteFileAtomic, RefusesALinkInPlaceOfTheTemporaryFile) {
  fs::path file = root_ / "kv.json";
  { std::ofstream(root_ / "target") << "untouched"; }
  fs::create_symlink(root_ / "target", root_ / "kv.json.tmp");
  EXPECT_FALSE(write_file_atomic(file, "secret").has_value());
  EXPECT_EQ(read(root_ / "target"), "untouched");
}

}  // namespace
}  // namespace tv::util
