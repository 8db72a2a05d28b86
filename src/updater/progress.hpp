#pragma once
// When a download's progress is worth a status: at the first piece, then at
// each new whole percent of the stated length, or each new whole MiB when no
// length (or 0) is stated.
#include <cstdint>
#include <optional>

namespace tv::updater {

class DownloadProgress {
 public:
  // Counts the piece; true when a "downloading" status should be published.
  bool add(std::uint64_t piece, std::optional<std::uint64_t> total);
  std::uint64_t downloaded() const { return downloaded_; }

 private:
  std::optional<std::uint64_t> bucket_;
  std::uint64_t downloaded_ = 0;
};

}  // namespace tv::updater
