#include "json/write.hpp"

#include <fmt/format.h>

#include <cmath>
#include <charconv>
#include <string_view>

namespace tv::json {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s`, or, when it is
// ill-formed, minus the length of its maximal invalid prefix (at least 1), so
// that one U+FFFD stands for each such prefix.
int utf8_sequence(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    unsigned char b = byte(i);
    bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -i;
  }
  return need + 1;
}

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      int n = utf8_sequence(s.substr(i));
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

}  // namespace tv::json
