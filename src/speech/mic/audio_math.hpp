#pragma once
// Sample arithmetic of a capture: interleaved frames to mono, the level, and
// the silence test every consumer of a take shares.

#include <cstdint>
#include <span>
#include <vector>

namespace tv::speech::mic {

// Every group of `channels` samples becomes their mean; a trailing incomplete
// group is averaged over what it has. A channel count of 0 counts as 1.
std::vector<float> downmix_to_mono(std::span<const float> interleaved, uint32_t channels);
// 16-bit samples are scaled by 1/32768 first.
std::vector<float> downmix_to_mono(std::span<const int16_t> interleaved, uint32_t channels);

// Root mean square of the buffer; 0 for an empty one.
float rms_level(std::span<const float> samples);

// True when every sample is exactly zero (negative zero included); NaN counts
// as sound. An empty take is silent.
bool is_silent(std::span<const float> samples);

}  // namespace tv::speech::mic
