#include "speech/direct/request.hpp"

#include "json/read.hpp"
#include "speech/mic/resample.hpp"
#include "util/unicode.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <array>

namespace tv::speech::direct {
namespace {

void visit_result_line(const json::Json& line, std::string& transcript) {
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
    const auto trimmed = util::trim_white_space(text->get_ref<const std::string&>());
    if (!trimmed.empty()) transcript.assign(trimmed);
  }
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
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
    line = util::trim_white_space(line);
    if (line.empty()) continue;
    const auto value = json::parse(line);
    if (!value) continue;  // not JSON: skipped
    visit_result_line(value->value(), transcript);
  }
  return transcript;
}

}  // namespace tv::speech::direct
