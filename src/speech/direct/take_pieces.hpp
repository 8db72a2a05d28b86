#pragma once
// Cutting a long take into pieces the recogniser accepts, at the quietest
// 100 ms between 30 s and 45 s into each piece.

#include <cstdint>
#include <span>
#include <vector>

namespace tv::speech::direct {

inline constexpr std::size_t longest_piece = 720000;  // 45 s at 16 kHz
inline constexpr std::size_t search_start = 480000;   // 30 s
inline constexpr std::size_t search_frame = 1600;     // 100 ms
inline constexpr std::size_t frames_searched = 149;
inline constexpr std::size_t cut_offset = 800;      // middle of the frame
inline constexpr std::size_t piece_padding = 4800;  // 300 ms of silence

struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Piece&) const = default;
};

// Every piece of the take, in order; none for an empty take.
std::vector<Piece> plan_pieces(std::span<const int16_t> take);

// The piece's samples followed by the padding silence.
std::vector<int16_t> padded_piece(std::span<const int16_t> take, Piece piece);

}  // namespace tv::speech::direct
