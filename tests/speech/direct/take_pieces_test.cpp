#include "speech/direct/take_pieces.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::speech::direct {
namespace {

std::vector<int16_t> loud(std::size_t n) {
  std::vector<int16_t> take(n);
  for (std::size_t i = 0; i < n; ++i) take[i] = static_cast<int16_t>(i % 2 ? 3000 : -3000);
  return take;
}

TEST(TakePieces, LongestPieceIsNotCutOneMoreSampleIs) {
  const auto exact = loud(720000);
  EXPECT_EQ(plan_pieces(exact), (std::vector<Piece>{{0, 720000}}));
  EXPECT_EQ(padded_piece(exact, {0, 720000}).size(), 720000U + 4800U);

  const auto longer = loud(720001);
  const auto pieces = plan_pieces(longer);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[1].end, 720001U);
  EXPECT_EQ(pieces[0].end, pieces[1].begin);
}

TEST(TakePieces, CutsInTheMiddleOfTheQuietestFrame) {
  auto take = loud(16000 * 45 + 8000);                               // 45.5 s
  for (std::size_t i = 576000; i < 576000 + 1600; ++i) take[i] = 5;  // quiet at 36.0 s
  const auto pieces = plan_pieces(take);
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[0], (Piece{0, 576800}));             // 36.05 s
  EXPECT_EQ(pieces[1].end - pieces[1].begin, 151200U);  // 9.45 s
  const auto padded = padded_piece(take, pieces[1]);
  ASSERT_EQ(padded.size(), 151200U + 4800U);
  EXPECT_EQ(padded.back(), 0);
}

TEST(TakePieces, EqualEnergyPicksTheEarliestFrame) {
  auto take = loud(16000 * 50);
  std::fill(take.begin() + 480000, take.end(), 0);
  EXPECT_EQ(plan_pieces(take).front().end, 480800U);
}

TEST(TakePieces, EveryCutLiesInTheSearchWindow) {
  const auto take = loud(16000 * 200);
  const auto pieces = plan_pieces(take);
  ASSERT_GT(pieces.size(), 3U);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const auto length = pieces[i].end - pieces[i].begin;
    EXPECT_GE(length, 480800U);
    EXPECT_LE(length, 480000U + 148U * 1600U + 800U);
    EXPECT_EQ(pieces[i].end, pieces[i + 1].begin);
  }
  EXPECT_TRUE(plan_pieces(std::vector<int16_t>{}).empty());
}

}  // namespace
}  // namespace tv::speech::direct
