// From a shortcut's key-down to the first sample the program captures, and
// how much of a held take it keeps, beside the floor: parec started on the
// same default source at the key-down. The program's input opens once the
// shortcut fires (the matcher's arm delay after the key-down) and stops after
// the release plus the dictation's tail, as a dictation does.
//
// Needs the desktop session's sound server (scripts/run-bench). The rounds
// run over an idle source and while paplay plays a tone into the default
// sink, with its default buffer and with 20 ms. Arguments are ignored: run-bench hands every benchmark its
// library's flags.
#include "keyboard/keyboard_state.hpp"
#include "speech/mic/pulse/pulse_input.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 6;
constexpr auto hold = 3070ms;  // key-down to release
constexpr auto tail = 600ms;   // the dictation's default tail
constexpr uint32_t parec_rate = 48000;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::ranges::sort(values);
  std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

pid_t spawn(std::vector<std::string> argv, int stdout_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// parec as a user would start it, with the program's 20 ms fragments.
class Parec {
 public:
  Parec() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("no pipe");
    pid_ = spawn({"parec", "--raw", "--latency-msec=20", "--format=float32le", "--channels=1",
                  "--rate=" + std::to_string(parec_rate)},
                 fds[1]);
    close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (bytes_ == 0) first_ = Clock::now();
        bytes_ += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  // Ends it (what it still had is read out) and gives the seconds it delivered.
  double stop() {
    end(pid_);
    reader_.join();
    return static_cast<double>(bytes_) / sizeof(float) / parec_rate;
  }
  std::optional<Clock::time_point> first() const { return bytes_ ? std::optional(first_) : std::nullopt; }

 private:
  pid_t pid_ = 0;
  std::thread reader_;
  std::atomic<std::size_t> bytes_{0};
  Clock::time_point first_;
};

struct Round {
  double ours_first_ms = NAN;   // key-down to our first sample
  double ours_open_ms = NAN;    // our input's open and start
  double ours_taken_s = 0;      // seconds captured
  double parec_first_ms = NAN;  // key-down (its start) to its first bytes
  double parec_taken_s = 0;
};

Round one_round() {
  Round round;
  const Clock::time_point key_down = Clock::now();
  Parec parec;
  std::this_thread::sleep_for(tv::keyboard::KeyboardOptions{}.arm_delay);

  std::atomic<bool> arrived{false};
  Clock::time_point first;
  std::atomic<std::size_t> frames{0};
  tv::speech::mic::StreamCallbacks callbacks{.data =
                                                 [&](std::span<const float> interleaved, uint32_t channels) {
                                                   if (!arrived.exchange(true)) first = Clock::now();
                                                   frames += interleaved.size() / std::max<uint32_t>(channels, 1);
                                                 },
                                             .error = [](std::string_view) {}};
  const Clock::time_point opening = Clock::now();
  auto input = tv::speech::mic::pulse::open_default_input(std::move(callbacks));
  if (!input || !(*input)->start()) throw std::runtime_error("the default source did not open");
  round.ours_open_ms = ms(Clock::now() - opening);
  const uint32_t rate = (*input)->rate();

  std::this_thread::sleep_until(key_down + hold + tail);
  input->reset();  // as the capture thread ends a take
  round.parec_taken_s = parec.stop();
  round.ours_taken_s = static_cast<double>(frames) / rate;
  if (arrived) round.ours_first_ms = ms(first - key_down);
  if (auto at = parec.first()) round.parec_first_ms = ms(*at - key_down);
  return round;
}

std::filesystem::path tone_wav() {
  auto path = std::filesystem::temp_directory_path() / ("bench-mic-tone-" + std::to_string(getpid()) + ".wav");
  if (std::system(("sox -n -r 44100 -c 2 -b 16 " + path.string() + " synth 600 sine 440 vol 0.5").c_str()) != 0) {
    throw std::runtime_error("sox could not make the tone");
  }
  return path;
}

void report(const char* condition, const std::vector<Round>& results) {
  std::vector<double> ours_first, ours_open, ours_taken, parec_first, parec_taken;
  for (const Round& r : results) {
    std::printf("%s: ours first %.0f ms (open %.0f ms), kept %.2f s | parec first %.0f ms, kept %.2f s\n",
                condition, r.ours_first_ms, r.ours_open_ms, r.ours_taken_s, r.parec_first_ms, r.parec_taken_s);
    ours_first.push_back(r.ours_first_ms);
    ours_open.push_back(r.ours_open_ms);
    ours_taken.push_back(r.ours_taken_s);
    parec_first.push_back(r.parec_first_ms);
    parec_taken.push_back(r.parec_taken_s);
  }
  const double due_ours =
      std::chrono::duration<double>(hold + tail - tv::keyboard::KeyboardOptions{}.arm_delay).count();
  const double due_parec = std::chrono::duration<double>(hold + tail).count();
  std::printf(
      "%s median: key-down -> first sample: ours %.0f ms (open and start %.0f ms), parec %.0f ms; "
      "kept: ours %.2f of %.2f s, parec %.2f of %.2f s\n",
      condition, median(ours_first), median(ours_open), median(parec_first), median(ours_taken), due_ours,
      median(parec_taken), due_parec);
}

int run() {
  std::printf("%d rounds per condition; hold %lld ms, tail %lld ms\n", rounds, static_cast<long long>(hold.count()),
              static_cast<long long>(tail.count()));
  std::vector<Round> idle;
  for (int i = 0; i < rounds; ++i) idle.push_back(one_round());
  report("idle source", idle);

  // paplay's default buffer (2 s) lets the null sink render that far ahead;
  // with 20 ms it renders in small blocks, as a microphone's source delivers.
  const auto wav = tone_wav();
  for (const char* latency : {"", "--latency-msec=20"}) {
    std::vector<std::string> argv{"paplay", wav.string()};
    if (*latency != '\0') argv.insert(argv.begin() + 1, latency);
    const pid_t player = spawn(argv);
    std::this_thread::sleep_for(1s);  // playing
    std::vector<Round> playing;
    for (int i = 0; i < rounds; ++i) playing.push_back(one_round());
    end(player);
    report(*latency != '\0' ? "tone from paplay --latency-msec=20" : "tone from paplay", playing);
  }
  std::filesystem::remove(wav);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mic latency: %s\n", error.what());
    return 1;
  }
}
