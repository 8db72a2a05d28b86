#include "speech/mic/audio_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tv::speech::mic {
namespace {

TEST(Downmix, StereoFloatFramesAverageAndOddTailKeepsWhatItHas) {
  const std::vector<float> pairs{0.5F, -0.5F, 1.0F, 0.0F};
  EXPECT_EQ(downmix_to_mono(pairs, 2), (std::vector<float>{0.0F, 0.5F}));

  const std::vector<float> five{0.1F, 0.3F, 0.2F, 0.4F, 0.9F};
  const auto mono = downmix_to_mono(five, 2);
  ASSERT_EQ(mono.size(), 3U);
  EXPECT_FLOAT_EQ(mono[0], 0.2F);
  EXPECT_FLOAT_EQ(mono[2], 0.9F);
}

TEST(Downmix, SixteenBitIsScaledByOneOver32768) {
  const std::vector<int16_t> in{16384, -32768, 0};
  EXPECT_EQ(downmix_to_mono(in, 1), (std::vector<float>{0.5F, -1.0F, 0.0F}));
}

TEST(Downmix, ChannelCountZeroCountsAsOne) {
  const std::vector<float> in{0.25F, -0.75F};
  EXPECT_EQ(downmix_to_mono(in, 0), in);
}

TEST(Level, RootMeanSquare) {
  EXPECT_EQ(rms_level(std::vector<float>{}), 0.0F);
  EXPECT_EQ(rms_level(std::vector<float>(8, 0.0F)), 0.0F);
  EXPECT_FLOAT_EQ(rms_level(std::vector<float>{0.5F, -0.5F}), 0.5F);
  EXPECT_FLOAT_EQ(rms_level(std::vector<float>{3.0F, 4.0F}), std::sqrt(12.5F));
}

TEST(Silence, ExactZerosOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> take;
    bool silent;
  };
  const std::vector<Case> cases{
      {{}, true},
      {{0.0F, -0.0F, 0.0F}, true},
      {{0.0F, 1e-30F, 0.0F}, false},
      {{0.0F, nan}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_silent(c.take), c.silent);
}

}  // namespace
}  // namespace tv::speech::mic
