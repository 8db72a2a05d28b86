#pragma once
// The keysym that types a character: X11 and xkbcommon share the numbers.

#include <cstdint>

namespace tv::injector {

// Line breaks and tabs become the Return and Tab keys; Latin-1 keeps its
// own keysyms; everything else is a Unicode keysym.
constexpr std::uint32_t keysym_for(char32_t c) {
  if (c == '\n') return 0xff0d;  // Return
  if (c == '\t') return 0xff09;  // Tab
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return std::uint32_t(c);
  return 0x01000000 + std::uint32_t(c);
}

}  // namespace tv::injector
