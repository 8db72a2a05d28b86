#include "json/read.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace tv::json {

namespace {

// How a nested value is reached from its parent: a key or an array index.
struct Step {
  std::string key;
  std::size_t index = 0;
  bool operator==(const Step&) const = default;
};
using Path = std::vector<Step>;

struct Repeat {
  Path object;  // the object that gave `key` again
  std::string key;
};

// Builds the value like nlohmann's own DOM reader, but notes every member given
// again and refuses deep nesting. Repeats are noted by path: values move while
// their parents grow, so addresses are taken only once the value is complete.
// Keys of each open object are also kept in a hash set so that a large object
// is read in linear time.
class Builder {
 public:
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
  bool string(string_t& v) { return add(Json(std::move(v))); }
  bool binary(binary_t& v) { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool key(string_t& k) {
    Open& top = open_.back();
    top.pending_is_repeat = !top.keys.insert(k).second;
    top.pending_key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    if (!error_) {
      error_ = ParseError{complete_ ? ParseErrorKind::trailing_characters : ParseErrorKind::syntax,
                          position > 0 ? position - 1 : 0, ex.what()};
    }
    return false;
  }

  std::optional<ParseError>& error() { return error_; }
  Json& root() { return root_; }
  const std::vector<Repeat>& repeats() const { return repeats_; }

 private:
  struct Open {
    Json* container;
    Step step;                            // how this container is reached from its parent
    std::unordered_set<std::string> keys;  // objects: the keys given so far
    std::string pending_key;               // objects: the key whose value comes next
    bool pending_is_repeat = false;
  };

  Path path_of_top() const {
    Path path;
    for (std::size_t i = 1; i < open_.size(); ++i) path.push_back(open_[i].step);
    return path;
  }

  // Places `v` in the innermost open container (or as the root). Returns
  // where it now lives and the step that reaches it.
  std::pair<Json*, Step> place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      complete_ = true;
      return {&root_, {}};
    }
    Open& top = open_.back();
    if (top.container->is_array()) {
      auto& array = top.container->get_ref<Json::array_t&>();
      array.push_back(std::move(v));
      return {&array.back(), Step{{}, array.size() - 1}};
    }
    auto& object = top.container->get_ref<Json::object_t&>();
    Step step{top.pending_key, 0};
    if (top.pending_is_repeat) {
      Path object_path = path_of_top();
      forget_repeats_inside(object_path, top.pending_key);
      repeats_.push_back(Repeat{object_path, top.pending_key});
      auto it = std::find_if(object.begin(), object.end(),
                             [&](const auto& member) { return member.first == top.pending_key; });
      it->second = std::move(v);
      return {&it->second, std::move(step)};
    }
    // A new key: append without ordered_map's linear search.
    object.Container::emplace_back(std::move(top.pending_key), std::move(v));
    return {&object.back().second, std::move(step)};
  }

  // The member `key` of the object at `object_path` is being replaced: what
  // was noted inside its old value no longer exists.
  void forget_repeats_inside(const Path& object_path, const std::string& key) {
    Path member = object_path;
    member.push_back(Step{key, 0});
    std::erase_if(repeats_, [&](const Repeat& r) {
      return r.object.size() >= member.size() &&
             std::equal(member.begin(), member.end(), r.object.begin());
    });
  }

  bool add(Json&& v) {
    place(std::move(v));
    return true;
  }

  bool open(Json&& empty) {
    if (open_.size() >= max_depth) {
      error_ = ParseError{ParseErrorKind::too_deep, 0,
                          "nesting deeper than " + std::to_string(max_depth) + " levels"};
      return false;
    }
    auto [placed, step] = place(std::move(empty));
    complete_ = false;
    open_.push_back(Open{placed, std::move(step), {}, {}, false});
    return true;
  }

  bool close() {
    open_.pop_back();
    complete_ = open_.empty();
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  std::vector<Repeat> repeats_;
  std::optional<ParseError> error_;
  bool complete_ = false;
};

const Json::object_t* resolve(const Json& root, const Path& path) {
  const Json* at = &root;
  for (const Step& step : path) {
    at = at->is_array() ? &(*at)[step.index] : &*at->find(step.key);
  }
  return &at->get_ref<const Json::object_t&>();
}

std::expected<void, ParseError> parse_into(std::string_view text, Builder& builder) {
  // nlohmann skips a leading byte-order mark; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(ParseError{ParseErrorKind::syntax, 0, "byte-order mark before the value"});
  }
  // nlohmann takes a NUL byte for the end of the input. A NUL is never valid
  // JSON, so whatever comes from the first one on is refused here.
  auto nul = text.find('\0');
  bool ok = Json::sax_parse(text.begin(), nul == std::string_view::npos ? text.end() : text.begin() + nul,
                            &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (builder.error()) return std::unexpected(std::move(*builder.error()));
  if (!ok) return std::unexpected(ParseError{ParseErrorKind::syntax, 0, "incomplete JSON value"});
  if (nul != std::string_view::npos) {
    return std::unexpected(ParseError{ParseErrorKind::trailing_characters, nul, "NUL after the value"});
  }
  return {};
}

}  // namespace

std::expected<Document, ParseError> parse(std::string_view text) {
  Builder builder;
  if (auto ok = parse_into(text, builder); !ok) return std::unexpected(std::move(ok.error()));
  Document doc;
  doc.value_ = std::move(builder.root());
  // Objects live on the heap, so these addresses hold while the document moves.
  for (const Repeat& r : builder.repeats()) {
    doc.duplicates_.emplace_back(resolve(doc.value_, r.object), r.key);
  }
  return doc;
}

bool Document::is_duplicate(const Json& object, std::string_view key) const {
  if (duplicates_.empty() || !object.is_object()) return false;
  const auto* target = &object.get_ref<const Json::object_t&>();
  return std::any_of(duplicates_.begin(), duplicates_.end(),
                     [&](const auto& d) { return d.first == target && d.second == key; });
}

std::optional<std::string> Document::first_duplicate(const Json& object) const {
  if (duplicates_.empty() || !object.is_object()) return std::nullopt;
  const auto* target = &object.get_ref<const Json::object_t&>();
  for (const auto& d : duplicates_) {
    if (d.first == target) return d.second;
  }
  return std::nullopt;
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
