// Memory over many dictations: the real program, signed in, pastes a short
// take again and again; the private memory (private clean and dirty pages) of
// the program and of every process it started (WebKit's web and network
// processes) is read after the first takes and at the end. The goal: the end
// within 10 MiB of the figure after the first takes.
//
// Starts the development service on the built-in port itself and needs the
// desktop session:
//   bash -c 'source scripts/desktop-env; desktop_env_start; trap desktop_env_stop EXIT;
//            build/bench/dictation_memory/soak_dictation_memory [dictations]'
// 500 dictations by default (about half an hour).
#include "takes.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int default_dictations = 500;
constexpr int warm_up = 10;
constexpr int report_every = 50;
constexpr double goal_mib = 10;
// Time for what a take leaves to be collected before a reading.
constexpr auto settle = 10s;

// Private_Clean + Private_Dirty, KiB; 0 for a process that has gone.
long private_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  long kib = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (!line.starts_with("Private_")) continue;
    std::istringstream fields(line.substr(line.find(':') + 1));
    long value = 0;
    fields >> value;
    kib += value;
  }
  return kib;
}

std::string comm_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The name in parentheses may hold spaces; the state and the parent follow it.
  std::istringstream after(text.substr(text.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  after >> state >> parent;
  return parent;
}

// The program and its descendants, by name (pid appended when a name repeats).
std::map<std::string, long> memory_of(pid_t program) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid > 0) parents[pid] = parent_of(pid);
  }
  auto descends = [&](pid_t pid) {
    for (int depth = 0; pid > 1 && depth < 16; ++depth, pid = parents[pid]) {
      if (pid == program) return true;
    }
    return false;
  };
  std::map<std::string, long> kib;
  for (const auto& [pid, parent] : parents) {
    if (!descends(pid)) continue;
    std::string name = comm_of(pid);
    if (name.empty()) continue;  // gone meanwhile
    if (kib.contains(name)) name += " " + std::to_string(pid);
    kib[name] = private_kib(pid);
  }
  return kib;
}

double total_mib(const std::map<std::string, long>& kib) {
  long sum = 0;
  for (const auto& [name, value] : kib) sum += value;
  return static_cast<double>(sum) / 1024;
}

void print(int dictations, const std::map<std::string, long>& kib) {
  std::printf("after %4d dictations: %.1f MiB private:", dictations, total_mib(kib));
  for (const auto& [name, value] : kib) std::printf(" %s %.1f", name.c_str(), static_cast<double>(value) / 1024);
  std::printf("\n");
  std::fflush(stdout);
}

// A take that failed after hundreds shows why in the program's last lines,
// not in a log of the whole run.
void print_log_tail(DictationScenario& scenario) {
  constexpr std::size_t lines = 40;
  if (!scenario.program()) return;
  std::string log = scenario.program()->log();
  std::size_t from = log.size();
  for (std::size_t seen = 0; from > 0 && seen <= lines; --from) {
    if (log[from - 1] == '\n') ++seen;
  }
  std::fprintf(stderr, "--- the end of the program's log ---\n%s", log.c_str() + from);
}

int run(int dictations) {
  bench::BuiltinPortService service;
  DictationScenario scenario(bench::phrase);
  bench::start_dictating(scenario, settings::InjectMethod::Paste);
  pid_t program = scenario.program()->pid();
  std::printf("%d dictations (paste, signed in); readings %lld s after a take\n", dictations,
              static_cast<long long>(settle.count()));
  print(0, memory_of(program));
  double after_warm_up = 0;
  double last = 0;
  for (int done = 1; done <= dictations; ++done) {
    try {
      bench::take(scenario, static_cast<std::size_t>(done));
    } catch (const std::exception&) {
      print_log_tail(scenario);
      throw;
    }
    bool reading = done == warm_up || done % report_every == 0 || done == dictations;
    if (!reading) continue;
    scenario.window().pump_for(settle);
    auto kib = memory_of(program);
    print(done, kib);
    last = total_mib(kib);
    if (done == warm_up) after_warm_up = last;
  }
  double growth = last - after_warm_up;
  std::printf("growth after the first %d: %.1f MiB over %d dictations (%.1f KiB each; goal <= %.0f MiB: %s)\n",
              warm_up, growth, dictations - warm_up, growth * 1024 / (dictations - warm_up), goal_mib,
              growth <= goal_mib ? "met" : "NOT met");
  if (!scenario.stop()) throw std::runtime_error("the program did not end");
  return 0;
}

}  // namespace
}  // namespace tv::e2e

int main(int argc, char** argv) {
  int dictations = argc > 1 ? std::atoi(argv[1]) : tv::e2e::default_dictations;
  if (dictations <= tv::e2e::warm_up) {
    std::fprintf(stderr, "dictation memory: more than %d dictations, please\n", tv::e2e::warm_up);
    return 2;
  }
  try {
    return tv::e2e::run(dictations);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dictation memory: %s\n", error.what());
    return 1;
  }
}
