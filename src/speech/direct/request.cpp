#include "speech/direct/request.hpp"

#include "speech/mic/resample.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include <array>

namespace tv::speech::direct {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 sequence starting at `lead`, 0 for a continuation byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

char32_t decode(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  switch (s.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                    (b(3) & 0x3F);
  }
}

void visit_result_line(const nlohmann::json& line, std::string& transcript) {
  if (!line.is_object()) return;
  auto result = line.find("result");
  if (result == line.end() || !result->is_array()) return;
  for (const auto& element : *result) {
    if (!element.is_object()) continue;
    auto alternatives = element.find("alternative");
    if (alternatives == element.end() || !alternatives->is_array() || alternatives->empty()) {
      continue;
    }
    const auto& first = alternatives->front();
    if (!first.is_object()) continue;
    auto text = first.find("transcript");
    if (text == first.end() || !text->is_string()) continue;
    const auto trimmed = trim_white_space(text->get_ref<const std::string&>());
    if (!trimmed.empty()) transcript.assign(trimmed);
  }
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = sequence_length(static_cast<unsigned char>(text.front()));
    if (n == 0 || n > text.size() || !is_white_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::string_view last = text.substr(start);
    if (sequence_length(static_cast<unsigned char>(last.front())) != last.size() ||
        !is_white_space(decode(last))) {
      break;
    }
    text.remove_suffix(last.size());
  }
  return text;
}

std::string form_encode(std::string_view text) {
  static constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> request_url(std::string_view endpoint, std::string_view language,
                                       std::string_view client, std::string_view key) {
  auto parsed = boost::urls::parse_absolute_uri(endpoint);
  if (!parsed || parsed->encoded_host().empty()) return std::nullopt;
  boost::urls::url url(*parsed);
  std::string query(url.encoded_query());
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"output", "json"}, {"lang", language}, {"client", client}, {"pFilter", "0"}, {"key", key}};
  for (const auto& [name, value] : pairs) {
    if (!query.empty()) query.push_back('&');
    query += form_encode(name);
    query.push_back('=');
    query += form_encode(value);
  }
  url.set_encoded_query(query);
  return std::string(url.buffer());
}

std::string request_body(std::span<const int16_t> samples) { return mic::pcm16_le(samples); }

std::string parse_transcript(std::string_view body) {
  std::string transcript;
  while (!body.empty()) {
    const auto newline = body.find('\n');
    std::string_view line = body.substr(0, newline);
    body = newline == std::string_view::npos ? std::string_view{} : body.substr(newline + 1);
    if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) continue;
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) continue;
    visit_result_line(value, transcript);
  }
  return transcript;
}

}  // namespace tv::speech::direct
