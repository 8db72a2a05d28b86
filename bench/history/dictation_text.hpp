#pragma once
// Deterministic dictation-like text for filling a history: Mongolian
// (Cyrillic) with Latin loan words, and some English dictations, drawn from
// vocabularies with a Zipf-like skew (a few very common words, a long tail of
// rare word forms).

#include <cstdint>
#include <string>
#include <vector>

namespace tv::bench {

struct GeneratedDictation {
  std::string text;
  std::string language;  // "mn-MN" or "en-US"
  std::int64_t word_count = 0;
};

class DictationText {
 public:
  explicit DictationText(std::uint64_t seed);

  // The next dictation: 5 to 60 words (shorter ones more likely), the first
  // letter capitalised, an occasional comma, ending with a period.
  GeneratedDictation next();

  // The Mongolian vocabulary, most common first.
  const std::vector<std::string>& mongolian_words() const { return mongolian_.words; }

 private:
  struct Vocabulary {
    std::vector<std::string> words;  // by rank
    std::vector<double> cumulative;  // Zipf–Mandelbrot weights, summed
  };

  static Vocabulary ranked(std::vector<std::string> words);
  const std::string& draw(const Vocabulary& vocabulary);
  double uniform();  // [0, 1)
  std::uint64_t below(std::uint64_t n);

  std::uint64_t state_;
  Vocabulary mongolian_;
  Vocabulary english_;
};

}  // namespace tv::bench
