#include "speech/mic/audio_math.hpp"

#include <cmath>

namespace tv::speech::mic {
namespace {

template <class T, class Scale>
std::vector<float> downmix(std::span<const T> in, uint32_t channels, Scale scale) {
  const std::size_t c = channels == 0 ? 1 : channels;
  std::vector<float> out;
  out.reserve((in.size() + c - 1) / c);
  for (std::size_t i = 0; i < in.size(); i += c) {
    const std::size_t end = std::min(in.size(), i + c);
    float sum = 0.0F;
    for (std::size_t k = i; k < end; ++k) sum += scale(in[k]);
    out.push_back(sum / static_cast<float>(end - i));
  }
  return out;
}

}  // namespace

std::vector<float> downmix_to_mono(std::span<const float> interleaved, uint32_t channels) {
  return downmix(interleaved, channels, [](float v) { return v; });
}

std::vector<float> downmix_to_mono(std::span<const int16_t> interleaved, uint32_t channels) {
  return downmix(interleaved, channels, [](int16_t v) { return static_cast<float>(v) / 32768.0F; });
}

float rms_level(std::span<const float> samples) {
  if (samples.empty()) return 0.0F;
  float sum = 0.0F;
  for (float v : samples) sum += v * v;
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

bool is_silent(std::span<const float> samples) {
  for (float v : samples) {
    if (!(v == 0.0F)) return false;  // NaN compares unequal: it counts as sound
  }
  return true;
}

}  // namespace tv::speech::mic
