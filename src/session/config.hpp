#pragma once
// The per-dictation settings the session follows, built from Settings.

#include <cstdint>
#include <string>

namespace tv::session {

// The longest tail after a stop request, whatever the setting says.
inline constexpr std::uint64_t max_tail_ms = 2000;

struct SessionConfig {
  std::string language = "mn-MN";  // validated recognition language tag
  std::uint64_t tail_ms = 0;       // recording kept after the stop request; 0: none
  bool capitalize_first = true;
  bool trailing_period = true;
  bool toggle = false;         // activation "toggle" rather than "hold"
  bool type_directly = false;  // inject method "type" rather than "paste"

  friend bool operator==(const SessionConfig&, const SessionConfig&) = default;
};

}  // namespace tv::session
