#include "speech/direct/take_pieces.hpp"

namespace tv::speech::direct {
namespace {

uint64_t frame_energy(std::span<const int16_t> frame) {
  uint64_t sum = 0;
  for (int16_t v : frame) {
    const auto s = static_cast<int64_t>(v);
    sum += static_cast<uint64_t>(s * s);
  }
  return sum;
}

std::size_t quietest_cut(std::span<const int16_t> take, std::size_t start) {
  std::size_t best = start + search_start;
  uint64_t best_energy = UINT64_MAX;
  for (std::size_t k = 0; k < frames_searched; ++k) {
    const std::size_t first = start + search_start + k * search_frame;
    const uint64_t energy = frame_energy(take.subspan(first, search_frame));
    if (energy < best_energy) {  // on equal energy the earlier frame stays
      best_energy = energy;
      best = first;
    }
  }
  return best + cut_offset;
}

}  // namespace

std::vector<Piece> plan_pieces(std::span<const int16_t> take) {
  std::vector<Piece> pieces;
  const std::size_t n = take.size();
  if (n == 0) return pieces;
  std::size_t start = 0;
  while (n - start > longest_piece) {
    const std::size_t cut = quietest_cut(take, start);
    pieces.push_back({start, cut});
    start = cut;
  }
  pieces.push_back({start, n});
  return pieces;
}

std::vector<int16_t> padded_piece(std::span<const int16_t> take, Piece piece) {
  std::vector<int16_t> out;
  out.reserve(piece.end - piece.begin + piece_padding);
  out.insert(out.end(), take.begin() + static_cast<std::ptrdiff_t>(piece.begin),
             take.begin() + static_cast<std::ptrdiff_t>(piece.end));
  out.resize(out.size() + piece_padding, 0);
  return out;
}

}  // namespace tv::speech::direct
