#include "ai/event_stream.hpp"

#include "util/unicode.hpp"

namespace tv::ai {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Whether `tail` is the start of a well-formed UTF-8 sequence that has not
// fully arrived.
bool is_truncated_sequence(std::string_view tail) {
  const auto lead = static_cast<unsigned char>(tail[0]);
  std::size_t need = 0;
  if (lead >= 0xC2 && lead <= 0xDF) need = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) need = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) need = 4;
  if (need == 0 || tail.size() >= need) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    const auto c = static_cast<unsigned char>(tail[i]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (c < low || c > high) return false;
  }
  return true;
}

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<StreamEvent> EventStreamReader::feed(std::string_view piece) {
  bytes_.append(piece);
  append_text(decode());

  std::vector<StreamEvent> events;
  std::size_t head = 0;
  for (;;) {
    auto end = pending_.find("\n\n", scanned_);
    if (end == std::string::npos) break;
    StreamEvent event;
    if (parse_block(std::string_view(pending_).substr(head, end + 1 - head), event))
      events.push_back(std::move(event));
    head = end + 2;
    scanned_ = head;
  }
  if (head > 0) pending_.erase(0, head);
  // A final LF may pair with the next piece's first.
  scanned_ = pending_.empty() ? 0 : pending_.size() - 1;
  return events;
}

std::string EventStreamReader::decode() {
  std::string text;
  text.reserve(bytes_.size());
  const std::string_view all = bytes_;
  std::size_t i = 0;
  while (i < all.size()) {
    if (static_cast<unsigned char>(all[i]) < 0x80) {
      text.push_back(all[i++]);
      continue;
    }
    const std::string_view rest = all.substr(i);
    const int length = util::utf8_sequence_length(rest);
    if (length > 0) {
      text.append(rest.substr(0, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else if (is_truncated_sequence(rest)) {
      break;
    } else {
      text.append(replacement);
      i += static_cast<std::size_t>(-length);
    }
  }
  bytes_.erase(0, i);
  return text;
}

void EventStreamReader::append_text(std::string_view text) {
  for (const char c : text) {
    const bool lf_of_crlf = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (lf_of_crlf) continue;
    pending_.push_back(after_cr_ ? '\n' : c);
  }
}

bool parse_block(std::string_view block, StreamEvent& event) {
  event.name = "message";
  event.data.clear();
  bool has_data = false;
  while (!block.empty()) {
    auto lf = block.find('\n');
    std::string_view line = block.substr(0, lf);
    block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
    if (starts_with(line, "event:")) {
      event.name = std::string(util::trim_white_space(line.substr(6)));
    } else if (starts_with(line, "data:")) {
      std::string_view value = line.substr(5);
      if (starts_with(value, " ")) value.remove_prefix(1);
      if (has_data) event.data.push_back('\n');
      event.data.append(value);
      has_data = true;
    }
  }
  return has_data;
}

}  // namespace tv::ai
