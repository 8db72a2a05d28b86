#include "json/read.hpp"

#include "util/unicode.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tv::json {

namespace {

// What was noted inside one value: the keys it gave again (when an object)
// and, by member or element index, what was noted inside its values.
struct Notes {
  Repeats own;
  std::unordered_map<std::size_t, std::unique_ptr<Notes>> inside;
  bool empty() const { return own.keys.empty() && inside.empty(); }
};

// Builds the value like nlohmann's own DOM reader, but notes every member given
// again and refuses deep nesting. Repeats are noted in a tree beside the value,
// by index, and resolved to object addresses at the end, so that a member given
// again drops what was noted inside the value it replaces. A document reads
// in linear time however often its keys repeat.
class Builder {
 public:
  // `bad` lists the strings (counted in the order of the text, keys
  // included) whose text is to be discarded.
  explicit Builder(std::vector<std::size_t> bad = {}) : bad_(std::move(bad)) {}

  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool v) { return add(Json(v)); }
  // nlohmann reports every integer written with a minus sign here. "-0" is
  // kept as the floating-point -0.0 it denotes: as written it is not an
  // unsigned integer, and it has no distinct signed integer value.
  bool number_integer(number_integer_t v) { return v == 0 ? add(Json(-0.0)) : add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
  bool number_float(number_float_t v, const string_t& /*text*/) { return add(Json(v)); }
  // Copied, not moved: the lexer then keeps its grown buffer for the next
  // string rather than growing a new one character by character.
  bool string(string_t& v) { return add(next_string_is_bad() ? Json(Json::value_t::discarded) : Json(v)); }
  bool binary(binary_t& v) { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool key(string_t& k) {
    open_.back().pending_key = k;
    open_.back().pending_key_bad = next_string_is_bad();
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception& ex) {
    if (!error_) {
      error_ = ParseError{complete_ ? ParseErrorKind::trailing_characters : ParseErrorKind::syntax,
                          position > 0 ? position - 1 : 0, ex.what()};
    }
    return false;
  }

  std::optional<ParseError>& error() { return error_; }
  bool discards() const { return !bad_.empty(); }
  Json& root() { return root_; }
  const Notes& notes() const { return root_notes_; }

 private:
  struct Open {
    Json* container;    // stays put while it is open: nothing is added to its parent meanwhile
    std::size_t index;  // its place in its parent
    Notes notes;
    std::unordered_map<std::string, std::size_t> places;  // larger objects: each key's member index
    std::string pending_key;                              // objects: the key whose value comes next
    bool pending_key_bad = false;                         // objects: that key's text is discarded
    bool discard = false;                                 // its own key's text is: discarded once closed
  };

  struct Placed {
    Json* value;
    std::size_t index;
  };

  // Places `v` in the innermost open container (or as the root).
  Placed place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      complete_ = true;
      return {&root_, 0};
    }
    Open& top = open_.back();
    if (top.container->is_array()) {
      auto& array = top.container->get_ref<Json::array_t&>();
      array.push_back(std::move(v));
      return {&array.back(), array.size() - 1};
    }
    auto& object = top.container->get_ref<Json::object_t&>();
    auto earlier = earlier_place(top, object);
    if (!earlier) {
      // Appended directly: the key is new, ordered_map's own search would only repeat ours.
      make_room(object);
      object.Container::emplace_back(std::move(top.pending_key), std::move(v));
      return {&object.back().second, object.size() - 1};
    }
    // Given again: the new value takes the first one's place, and what was
    // noted inside the old value goes with it.
    if (top.notes.own.keys.empty()) top.notes.own.first = top.pending_key;
    top.notes.own.keys.insert(std::move(top.pending_key));
    top.notes.inside.erase(*earlier);
    Json& member = object.Container::operator[](*earlier).second;
    member = std::move(v);
    return {&member, *earlier};
  }

  // Where the pending key was given before in the open object, if it was. A
  // small object is searched member by member; a larger one keeps its keys in
  // a hash map, so every member costs the same however many come.
  static std::optional<std::size_t> earlier_place(Open& top, const Json::object_t& object) {
    constexpr std::size_t small_object = 16;
    if (object.size() < small_object) {
      for (std::size_t i = 0; i < object.size(); ++i) {
        if (object.Container::operator[](i).first == top.pending_key) return i;
      }
      return std::nullopt;
    }
    if (top.places.empty()) {
      for (std::size_t i = 0; i < object.size(); ++i) top.places.emplace(object.Container::operator[](i).first, i);
    }
    auto [at, added] = top.places.try_emplace(top.pending_key, object.size());
    return added ? std::nullopt : std::optional(at->second);
  }

  // Its keys are const, so a growing object_t would copy each member with
  // all it holds; growing it here copies only the keys and moves the values.
  static void make_room(Json::object_t& object) {
    if (object.size() < object.capacity()) return;
    Json::object_t grown;
    grown.reserve(std::max<std::size_t>(4, 2 * object.capacity()));
    for (auto& [key, member] : object) grown.Container::emplace_back(key, std::move(member));
    object.swap(grown);
  }

  bool add(Json&& v) {
    place(take_bad_key() ? Json(Json::value_t::discarded) : std::move(v));
    return true;
  }

  bool next_string_is_bad() {
    const bool bad = next_bad_ < bad_.size() && bad_[next_bad_] == strings_;
    if (bad) ++next_bad_;
    ++strings_;
    return bad;
  }

  // Whether the value about to be placed is a member whose key is discarded.
  bool take_bad_key() {
    if (open_.empty() || !open_.back().container->is_object()) return false;
    return std::exchange(open_.back().pending_key_bad, false);
  }

  bool open(Json&& empty) {
    if (open_.size() >= max_depth) {
      error_ = ParseError{ParseErrorKind::too_deep, 0,
                          "nesting deeper than " + std::to_string(max_depth) + " levels"};
      return false;
    }
    const bool discard = take_bad_key();
    Placed placed = place(std::move(empty));
    complete_ = false;
    open_.push_back(Open{placed.value, placed.index, {}, {}, {}, false, discard});
    return true;
  }

  bool close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    complete_ = open_.empty();
    if (done.discard) {
      *done.container = Json(Json::value_t::discarded);  // what was noted inside goes with it
    } else if (!done.notes.empty()) {
      if (open_.empty()) {
        root_notes_ = std::move(done.notes);
      } else {
        open_.back().notes.inside[done.index] = std::make_unique<Notes>(std::move(done.notes));
      }
    }
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  Notes root_notes_;
  std::optional<ParseError> error_;
  bool complete_ = false;
  std::vector<std::size_t> bad_;
  std::size_t next_bad_ = 0;  // the next entry of bad_ to meet
  std::size_t strings_ = 0;   // strings met so far
};

// The code unit of the \u escape at `at` (the backslash), if it is one.
std::optional<char32_t> escaped_unit(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) != "\\u" || at + 6 > text.size()) return std::nullopt;
  char32_t unit = 0;
  for (char c : text.substr(at + 2, 4)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(digit);
  }
  return unit;
}

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The strings whose text is not Unicode, and the text with their bad parts
// replaced by U+FFFD so that the parser reads on (it refuses the whole text
// at the first one). Only the inside of strings is looked at: anything else
// the parser judges itself.
struct BadStrings {
  std::vector<std::size_t> strings;  // counted in the order of the text, keys included
  std::string text;                  // the text to parse; empty when `strings` is
};

BadStrings find_bad_strings(std::string_view text) {
  BadStrings found;
  std::size_t copied = 0;  // text before this is in found.text
  auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    found.text.append(text.substr(copied, from - copied)).append(with);
    copied = to;
  };
  std::size_t strings = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i++] != '"') continue;
    bool bad = false;
    while (i < text.size() && text[i] != '"') {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte == '\\') {
        const std::optional<char32_t> unit = escaped_unit(text, i);
        const std::optional<char32_t> next = unit && is_high_surrogate(*unit) ? escaped_unit(text, i + 6)
                                                                              : std::nullopt;
        if (next && is_low_surrogate(*next)) {
          i += 12;
        } else if (unit && (is_high_surrogate(*unit) || is_low_surrogate(*unit))) {
          replace(i, i + 6, "\\ufffd");
          bad = true;
          i += 6;
        } else {
          i += 2;  // any other escape, well formed or for the parser to refuse
        }
      } else if (byte < 0x80) {
        ++i;
      } else if (const int length = util::utf8_sequence_length(text.substr(i)); length > 0) {
        i += static_cast<std::size_t>(length);
      } else {
        replace(i, i + static_cast<std::size_t>(-length), "\xEF\xBF\xBD");
        bad = true;
        i += static_cast<std::size_t>(-length);
      }
    }
    if (bad) found.strings.push_back(strings);
    ++strings;
    ++i;  // the closing quotation mark
  }
  if (!found.strings.empty()) found.text.append(text.substr(copied));
  return found;
}

// Gives the noted repeats the addresses of their objects in the finished value.
void resolve(const Notes& notes, const Json& value, Duplicates& out) {
  if (!notes.own.keys.empty()) out.emplace(&value.get_ref<const Json::object_t&>(), notes.own);
  for (const auto& [index, inside] : notes.inside) {
    const Json& at = value.is_array() ? value.get_ref<const Json::array_t&>()[index]
                                      : value.get_ref<const Json::object_t&>().Container::operator[](index).second;
    resolve(*inside, at, out);
  }
}

std::expected<void, ParseError> parse_into(std::string_view text, Builder& builder) {
  // nlohmann skips a leading byte-order mark; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(ParseError{ParseErrorKind::syntax, 0, "byte-order mark before the value"});
  }
  // nlohmann takes a NUL byte for the end of the input. A NUL is never valid
  // JSON, so whatever comes from the first one on is refused here.
  auto nul = text.find('\0');
  bool ok = Json::sax_parse(text.begin(), nul == std::string_view::npos ? text.end() : text.begin() + nul, &builder,
                            nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (builder.error()) return std::unexpected(std::move(*builder.error()));
  if (!ok) return std::unexpected(ParseError{ParseErrorKind::syntax, 0, "incomplete JSON value"});
  if (nul != std::string_view::npos) {
    return std::unexpected(ParseError{ParseErrorKind::trailing_characters, nul, "NUL after the value"});
  }
  return {};
}

}  // namespace

std::expected<Document, ParseError> parse(std::string_view text, BadText bad_text) {
  BadStrings bad;
  if (bad_text == BadText::discard) bad = find_bad_strings(text);
  Builder builder(std::move(bad.strings));
  if (auto ok = parse_into(builder.discards() ? std::string_view(bad.text) : text, builder); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  Document doc;
  doc.value_ = std::move(builder.root());
  // Objects live on the heap, so these addresses hold while the document moves.
  resolve(builder.notes(), doc.value_, doc.duplicates_);
  return doc;
}

const Repeats* Document::repeats_of(const Json& object) const {
  if (duplicates_.empty() || !object.is_object()) return nullptr;
  auto found = duplicates_.find(&object.get_ref<const Json::object_t&>());
  return found == duplicates_.end() ? nullptr : &found->second;
}

bool Document::is_duplicate(const Json& object, std::string_view key) const {
  const Repeats* repeats = repeats_of(object);
  return repeats && repeats->keys.contains(std::string(key));
}

std::optional<std::string> Document::first_duplicate(const Json& object) const {
  const Repeats* repeats = repeats_of(object);
  return repeats ? std::optional(repeats->first) : std::nullopt;
}

bool holds_discarded(const Json& value) {
  if (value.is_discarded()) return true;
  if (!value.is_structured()) return false;
  return std::ranges::any_of(value, [](const Json& inside) { return holds_discarded(inside); });
}

std::optional<std::uint64_t> as_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace tv::json
