#include "updater/progress.hpp"

namespace tv::updater {

namespace {
constexpr std::uint64_t mebibyte = 1'048'576;
}

bool DownloadProgress::add(std::uint64_t piece, std::optional<std::uint64_t> total) {
  downloaded_ += piece;
  // downloaded * 100 cannot overflow: the download is capped far below that.
  const std::uint64_t bucket = total && *total != 0 ? downloaded_ * 100 / *total : downloaded_ / mebibyte;
  if (bucket_ == bucket) return false;
  bucket_ = bucket;
  return true;
}

}  // namespace tv::updater
