#include "injector/portal/restore_token.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tv::injector::portal {
namespace {

class RestoreToken : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_ = test::make_temp_dir();
  std::filesystem::path path_ = dir_ / "data" / "remote-desktop-token";
};

// The token lets a session start without asking the user: only its owner
// may read it, from the moment it exists.
TEST_F(RestoreToken, IsKeptOnlyForItsOwnerAndReadBack) {
  RestoreTokenFile file(path_);
  EXPECT_FALSE(file.load()) << "no file, no token";
  ASSERT_TRUE(file.store("first"));
  ASSERT_TRUE(file.store("second"));
  EXPECT_EQ(file.load(), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
}

TEST_F(RestoreToken, AnEmptyOrUnreadableFileHoldsNoToken) {
  std::filesystem::create_directories(path_.parent_path());
  std::ofstream(path_).flush();
  EXPECT_FALSE(RestoreTokenFile(path_).load());
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);  // a directory cannot be read as a token
  EXPECT_FALSE(RestoreTokenFile(path_).load());
}

}  // namespace
}  // namespace tv::injector::portal
