#pragma once
// The log lines a test's code writes, as "LEVEL target: message fields"
// (no time stamp, no colours), for as long as the capture lives.
#include "log/log.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tv::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* filter = "taviren_voice_lib=trace") {
    log::install(log::Settings{log::choose_filter(filter), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
  }
  ~LogCapture() { log::install(log::Settings{log::Filter(), false}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Read once the code under test has finished writing.
  std::vector<std::string> lines() const {
    static const std::regex time_stamp{R"(^\S+\s+)"};
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, time_stamp, ""));
    return lines;
  }

 private:
  std::ostringstream out_;
};

}  // namespace tv::testing
