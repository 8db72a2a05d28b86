#pragma once
// A fresh private directory for one test.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tv::test {

inline std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace tv::test
