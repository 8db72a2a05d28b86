#include "json/write.hpp"

#include "util/unicode.hpp"

#include <fmt/format.h>

#include <cmath>
#include <charconv>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::json {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      int n = util::utf8_sequence_length(s.substr(i));
      if (n > 0) {
        out.append(s.substr(i, n));
        i += n;
      } else {
        out += replacement;
        i += -n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void write_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";  // JSON has no infinities or NaN
    return;
  }
  auto start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", d);
  // Keep a float recognisable as one: 1.0 rather than 1.
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void value(const Json& v, int depth) {
    switch (v.type()) {
      case Json::value_t::null: out_ += "null"; break;
      case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; break;
      case Json::value_t::number_integer:
        fmt::format_to(std::back_inserter(out_), "{}", v.get<std::int64_t>());
        break;
      case Json::value_t::number_unsigned:
        fmt::format_to(std::back_inserter(out_), "{}", v.get<std::uint64_t>());
        break;
      case Json::value_t::number_float: write_float(out_, v.get<double>()); break;
      case Json::value_t::string: write_string(out_, v.get_ref<const std::string&>()); break;
      case Json::value_t::array: {
        const auto& array = v.get_ref<const Json::array_t&>();
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
          separator(first, depth + 1);
          value(element, depth + 1);
        }
        close(array.empty(), depth);
        out_ += ']';
        break;
      }
      case Json::value_t::object: {
        const auto& object = v.get_ref<const Json::object_t&>();
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : object) {
          separator(first, depth + 1);
          write_string(out_, key);
          out_ += pretty_ ? ": " : ":";
          value(member, depth + 1);
        }
        close(object.empty(), depth);
        out_ += '}';
        break;
      }
      case Json::value_t::binary:
      case Json::value_t::discarded: out_ += "null"; break;
    }
  }

  std::string take() && { return std::move(out_); }

 private:
  void separator(bool& first, int depth) {
    if (!first) out_ += ',';
    first = false;
    newline(depth);
  }
  void close(bool empty, int depth) {
    if (!empty) newline(depth);
  }
  void newline(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  bool pretty_;
  std::string out_;
};

std::string write_with(const Json& value, bool pretty) {
  Writer writer(pretty);
  writer.value(value, 0);
  return std::move(writer).take();
}

}  // namespace

std::string write(const Json& value) { return write_with(value, false); }

std::string write_pretty(const Json& value) { return write_with(value, true); }

Json f32(float value) {
  if (!std::isfinite(value)) return Json(static_cast<double>(value));
  // The double nearest to the float's shortest decimal text prints as that
  // same text.
  // from_chars, unlike strtod, ignores the process locale.
  auto text = fmt::format("{}", value);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return Json(d);
}

Json with_sorted_members(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(with_sorted_members(element));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<const std::string*, const Json*>> members;
  members.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
  // std::string compares as unsigned bytes.
  std::ranges::sort(members, [](const auto& a, const auto& b) { return *a.first < *b.first; });
  Json out = Json::object();
  auto& object = out.get_ref<Json::object_t&>();
  object.reserve(members.size());
  // The keys are distinct, so they are appended without a lookup.
  for (const auto& [key, member] : members) object.emplace_back(*key, with_sorted_members(*member));
  return out;
}

}  // namespace tv::json
