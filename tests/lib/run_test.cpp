// Starts the program with a chosen environment and reads what it logs.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// The program runs until the user quits it: read its first line (or give up
// after a few seconds of silence), then end it.
std::string first_line_of_program(const std::vector<std::string>& environment) {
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
  std::string out;
  char c = 0;
  pollfd fd{pipe_fds[0], POLLIN, 0};
  while (out.empty() || out.back() != '\n') {
    if (::poll(&fd, 1, 3000) <= 0 || ::read(pipe_fds[0], &c, 1) != 1) break;
    out += c;
  }
  ::close(pipe_fds[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return out;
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

TEST_P(ProgramStart, LogsItsVersionFirst) {
  const auto& c = GetParam();
  auto line = first_line_of_program(c.environment);
  if (c.line) {
    EXPECT_TRUE(std::regex_match(line, std::regex(*c.line))) << line;
  } else {
    EXPECT_EQ(line.find("Taviren Voice"), std::string::npos) << line;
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
