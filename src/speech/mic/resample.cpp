#include "speech/mic/resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::speech::mic {
namespace {

constexpr uint32_t target_rate = 16000;

bool passes_through(uint32_t rate) { return rate == target_rate || rate == 0; }

// floor(n / c) as a count, saturating (negative gives 0).
uint64_t output_end(std::size_t n, double ratio) {
  const double e = std::floor(static_cast<double>(n) / ratio);
  if (!(e > 0.0)) return 0;
  if (e >= static_cast<double>(std::numeric_limits<uint64_t>::max())) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(e);
}

void append_window_means(std::vector<int16_t>& out, std::span<const float> x, double ratio, uint64_t from,
                         uint64_t to) {
  const std::size_t n = x.size();
  for (uint64_t j = from; j < to; ++j) {
    const auto a = std::min<std::size_t>(static_cast<std::size_t>(std::floor(static_cast<double>(j) * ratio)),
                                         n - 1);
    auto b = std::min<std::size_t>(static_cast<std::size_t>(std::floor(static_cast<double>(j + 1) * ratio)), n);
    b = std::max(b, a + 1);
    float sum = 0.0F;
    for (std::size_t k = a; k < b; ++k) sum += x[k];
    out.push_back(to_pcm16(sum / static_cast<float>(b - a)));
  }
}

std::vector<int16_t> convert(ResampleState& state, std::span<const float> x, bool reserve) {
  std::vector<int16_t> out;
  const std::size_t n = x.size();
  if (passes_through(state.rate)) {
    const auto first = static_cast<std::size_t>(std::min<uint64_t>(state.produced, n));
    out.reserve(n - first);
    for (std::size_t k = first; k < n; ++k) out.push_back(to_pcm16(x[k]));
    state.produced = n;
    return out;
  }
  const double ratio = static_cast<double>(state.rate) / target_rate;
  const uint64_t end = output_end(n, ratio);
  if (n > 0 && end > state.produced) {
    if (reserve) out.reserve(end - state.produced);
    append_window_means(out, x, ratio, state.produced, end);
  }
  state.produced = std::max(state.produced, end);
  return out;
}

}  // namespace

int16_t to_pcm16(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::clamp(value, -1.0F, 1.0F) * 32767.0F);
}

std::string pcm16_le(std::span<const int16_t> samples) {
  std::string bytes(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(v >> 8);
  }
  return bytes;
}

std::vector<int16_t> convert_16k(ResampleState& state, std::span<const float> take) {
  return convert(state, take, false);
}

std::vector<int16_t> resample_to_16k(ResampleState& state, std::span<const float> take) {
  if (passes_through(state.rate) || take.empty()) return convert_16k(state, take);
  return convert(state, take, true);
}

}  // namespace tv::speech::mic
