#pragma once
// The user's pick that ends a panel session, and what it makes of the
// session: the text to insert and the rewrites kept with the dictation.
#include "ai/panel_state.hpp"
#include "history/save.hpp"
#include "json/read.hpp"

#include <expected>
#include <optional>
#include <string>
#include <variant>

namespace tv::ai {

namespace choice {
struct Result {
  std::string id;
  std::string text;
  bool edited = false;
};
struct Original {};
struct Nothing {};
}  // namespace choice

using PanelChoice = std::variant<choice::Result, choice::Original, choice::Nothing>;

// {"kind":"result","id","text","edited"}, {"kind":"original"} or
// {"kind":"nothing"}; other members are ignored. The error is the reader's
// message.
std::expected<PanelChoice, std::string> read_panel_choice(const json::Document& doc, const json::Json& value);

// The rows of every rewrite that finished without error and with text, in
// the session's order; the chosen one selected, with the choice's text and
// edited flag. The processed text, operation and model come from the
// selected row only.
history::AiOutcome ai_outcome(const PanelSession& session, const PanelChoice& choice);

// The choice's text for a result (even empty, even unknown), the original
// text, or none.
std::optional<std::string> text_to_insert(const PanelSession& session, const PanelChoice& choice);

}  // namespace tv::ai
