// The restart after an update: the old program execs the installed version,
// which starts with only the standard descriptors and takes the socket.
#include "support/child_process.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TEST(UpdateRestart, TheInstalledVersionStartsWithOnlyTheStandardDescriptorsAndTakesTheSocket) {
  tv::test::DevService service;
  service.control("POST", "/update/release", {{"version", "9.0.0"}, {"file", TV_NEW_PROGRAM}});
  const std::string pubkey = service.control("GET", "/update/key").at("pubkey");
  const fs::path dir = tv::test::make_temp_dir();
  const fs::path socket = dir / "instance.sock";
  const fs::path report = dir / "report";

  tv::test::ChildProcess old_program(
      {.argv = {TV_OLD_PROGRAM, (dir / "data").string(), socket.string(), (dir / "voice.db").string(),
                service.base_url(), pubkey},
       .env = {{"TV_RESTART_SOCKET", socket.string()}, {"TV_RESTART_REPORT", report.string()}},
       .output = dir / "output"});
  auto ended = old_program.wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(ended);
  std::ifstream output(dir / "output");
  std::stringstream logged;
  logged << output.rdbuf();
  ASSERT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << logged.str();

  std::ifstream in(report);
  std::stringstream seen;
  seen << in.rdbuf();
  EXPECT_EQ(seen.str(), "fds=0 1 2\nsocket=taken\n");
  EXPECT_EQ(fs::read_symlink(dir / "data/current"), "versions/9.0.0");
  fs::remove_all(dir);
}

}  // namespace
