#include "updater/progress.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::updater {
namespace {

struct ProgressCase {
  const char* name;
  std::uint64_t size;
  std::uint64_t piece;
  std::optional<std::uint64_t> total;
  // Including the status published before the first piece.
  std::size_t statuses;
  std::vector<std::uint64_t> published_at;
};

TEST(DownloadProgress, PublishesAtTheFirstPieceAndEachNewPercentOrMebibyte) {
  constexpr std::uint64_t mib = 1'048'576;
  const ProgressCase cases[] = {
      {"stated length, ten pieces", 1000, 100, 1000, 11, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
      {"no stated length", 3 * mib, 64 * 1024, std::nullopt, 5, {64 * 1024, mib, 2 * mib, 3 * mib}},
      {"stated length 0 counts mebibytes", 3 * mib, 64 * 1024, 0, 5, {64 * 1024, mib, 2 * mib, 3 * mib}},
      {"many pieces in one percent", 10'000, 10, 10'000, 102, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadProgress progress;
    std::vector<std::uint64_t> published;
    for (std::uint64_t sent = 0; sent < c.size; sent += c.piece) {
      if (progress.add(c.piece, c.total)) published.push_back(progress.downloaded());
    }
    EXPECT_EQ(published.size() + 1, c.statuses);
    if (!c.published_at.empty()) {
      EXPECT_EQ(published, c.published_at);
    }
  }
}

}  // namespace
}  // namespace tv::updater
