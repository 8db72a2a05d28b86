#include "speech/mic/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tv::speech::mic {
namespace {

std::vector<float> tone(std::size_t n, uint32_t rate) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = 0.8F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(Resample, FortyEightKilohertzAveragesThreeInputsPerOutput) {
  std::vector<float> in(4800);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 3) * 0.25F;
  ResampleState state{.rate = 48000};
  const auto out = resample_to_16k(state, in);
  ASSERT_EQ(out.size(), 1600U);
  EXPECT_EQ(state.produced, 1600U);
  // mean of 0, 0.25, 0.5 = 0.25 → 0.25 * 32767 truncated
  for (int16_t v : out) EXPECT_EQ(v, 8191);
}

TEST(Resample, IncrementalEqualsOneShot) {
  for (uint32_t rate : {44100U, 48000U, 8000U, 16000U}) {
    SCOPED_TRACE(rate);
    const auto whole = tone(rate * 2 + 7, rate);
    ResampleState once{.rate = rate};
    const auto expected = resample_to_16k(once, whole);

    ResampleState grown{.rate = rate};
    std::vector<int16_t> pieces;
    for (std::size_t upto : {std::size_t{0}, std::size_t{1}, std::size_t{777}, std::size_t{rate / 3},
                             std::size_t{rate}, whole.size() - 1, whole.size()}) {
      const auto part = convert_16k(grown, std::span(whole).first(upto));
      pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(grown.produced, once.produced);
  }
}

TEST(Resample, FortyEightThenGrownToDoubleMatchesWhole) {
  const auto take = tone(9600, 48000);
  ResampleState state{.rate = 48000};
  auto first = convert_16k(state, std::span(take).first(4800));
  const auto second = convert_16k(state, take);
  EXPECT_EQ(first.size(), 1600U);
  EXPECT_EQ(second.size(), 1600U);
  first.insert(first.end(), second.begin(), second.end());
  ResampleState whole{.rate = 48000};
  EXPECT_EQ(first, resample_to_16k(whole, take));
}

TEST(Resample, EightKilohertzRepeatsEveryInput) {
  ResampleState state{.rate = 8000};
  const auto out = resample_to_16k(state, std::vector<float>{0.5F, -0.5F});
  EXPECT_EQ(out, (std::vector<int16_t>{16383, 16383, -16383, -16383}));
}

TEST(Resample, OneSecondAtFortyFourOneGivesSixteenThousand) {
  ResampleState state{.rate = 44100};
  EXPECT_EQ(resample_to_16k(state, tone(44100, 44100)).size(), 16000U);
}

TEST(Resample, PassThroughScalesClampsAndDeliversOnlyNewSamples) {
  for (uint32_t rate : {16000U, 0U}) {
    ResampleState state{.rate = rate};
    EXPECT_EQ(convert_16k(state, std::vector<float>{1.5F, -2.0F, 0.5F, 1.0F, -1.0F}),
              (std::vector<int16_t>{32767, -32767, 16383, 32767, -32767}));
    EXPECT_EQ(state.produced, 5U);
    EXPECT_EQ(convert_16k(state, std::vector<float>{0, 0, 0, 0, 0, 0.25F}), (std::vector<int16_t>{8191}));
  }
}

TEST(Resample, NotANumberBecomesZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(to_pcm16(nan), 0);
  ResampleState state{.rate = 48000};
  EXPECT_EQ(resample_to_16k(state, std::vector<float>{nan, 0.1F, 0.2F}), (std::vector<int16_t>{0}));
}

TEST(Resample, EmptyTakeGivesNothing) {
  ResampleState state{.rate = 48000};
  EXPECT_TRUE(resample_to_16k(state, std::vector<float>{}).empty());
  EXPECT_EQ(state.produced, 0U);
}

}  // namespace
}  // namespace tv::speech::mic
