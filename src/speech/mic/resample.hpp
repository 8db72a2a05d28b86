#pragma once
// Conversion of captured float samples to 16 kHz signed 16-bit PCM, for a
// whole take or incrementally for a take that is still growing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tv::speech::mic {

struct ResampleState {
  uint32_t rate = 16000;  // input rate in Hz; 0 is treated as 16000
  uint64_t produced = 0;  // 16 kHz samples already delivered
};

// `take` is the whole take so far, counted from its first sample. Returns the
// 16 kHz samples not yet delivered and advances `state`, so repeated calls on
// a growing take deliver each output sample exactly once.
std::vector<int16_t> convert_16k(ResampleState& state, std::span<const float> take);

// Same result as convert_16k; reserves the whole output up front.
std::vector<int16_t> resample_to_16k(ResampleState& state, std::span<const float> take);

// One value clamped to [-1, 1], scaled by 32767 and truncated toward zero.
// NaN becomes 0.
int16_t to_pcm16(float value);

// The samples as consecutive 16-bit little-endian values, the bytes every
// recogniser receives.
std::string pcm16_le(std::span<const int16_t> samples);

}  // namespace tv::speech::mic
