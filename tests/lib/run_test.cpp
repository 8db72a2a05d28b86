// Starts the program with a chosen environment and reads what it logs.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome run_program(const std::vector<std::string>& environment) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(TV_PROGRAM), nullptr};
    ::execve(TV_PROGRAM, argv, envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) outcome.out.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

struct StartCase {
  std::string name;
  std::vector<std::string> environment;
  std::optional<std::string> line;  // the expected line, nullopt when nothing is logged
};

class ProgramStart : public testing::TestWithParam<StartCase> {};

const std::string plain_version =
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO taviren_voice_lib: Taviren Voice \d+\.\d+\.\d+\n)";
const std::string coloured_version =
    R"(\x1b\[2m\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z\x1b\[0m \x1b\[32m INFO\x1b\[0m )"
    R"(\x1b\[2mtaviren_voice_lib:\x1b\[0m Taviren Voice \d+\.\d+\.\d+\n)";

TEST_P(ProgramStart, LogsItsVersionAndExits) {
  const auto& c = GetParam();
  auto outcome = run_program(c.environment);
  EXPECT_EQ(outcome.status, 0);
  if (c.line) {
    EXPECT_TRUE(std::regex_match(outcome.out, std::regex(*c.line))) << outcome.out;
  } else {
    EXPECT_EQ(outcome.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramStart,
    testing::Values(StartCase{"defaults_coloured", {}, coloured_version},
                    StartCase{"no_color_plain", {"NO_COLOR=1"}, plain_version},
                    StartCase{"empty_no_color_coloured", {"NO_COLOR="}, coloured_version},
                    StartCase{"empty_filter_silent", {"NO_COLOR=1", "TAVIREN_LOG="}, std::nullopt},
                    StartCase{"warn_hides_info", {"NO_COLOR=1", "TAVIREN_LOG=warn"}, std::nullopt},
                    StartCase{"bad_piece_falls_back_quietly", {"NO_COLOR=1", "TAVIREN_LOG=debug,x=loud"}, plain_version},
                    StartCase{"not_utf8_falls_back", {"NO_COLOR=1", "TAVIREN_LOG=off\xFF"}, plain_version},
                    StartCase{"module_filter", {"NO_COLOR=1", "TAVIREN_LOG=taviren_voice_lib::db=trace"}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
