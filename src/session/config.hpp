#pragma once
// The per-dictation settings the session follows. The program makes them only
// from the stored settings (app/dictation/session_config.cpp), so the record
// has no defaults of its own that could disagree with theirs: one made without
// them is empty and off.

#include <cstdint>
#include <string>

namespace tv::session {

struct SessionConfig {
  std::string language;     // validated recognition language tag
  std::uint64_t tail_ms{};  // recording kept after the stop request; 0: none
  bool capitalize_first{};
  bool trailing_period{};
  bool toggle{};         // activation "toggle" rather than "hold"
  bool type_directly{};  // inject method "type" rather than "paste"

  friend bool operator==(const SessionConfig&, const SessionConfig&) = default;
};

}  // namespace tv::session
