#include "speech/cloud/protocol.hpp"

#include "speech/mic/resample.hpp"

#include <nlohmann/json.hpp>

namespace tv::speech::cloud {
namespace {

// Reads the top level of one object: the string values of `type`, `text` and
// `code`, how often each was given, and whether anything else was wrong.
class TopLevelReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  struct Member {
    std::optional<std::string> value;  // set when the member is a string
    int seen = 0;
  };
  Member type, text, code;
  bool is_object = false;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && current_ != nullptr) current_->value = s;
    return scalar();
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object = true;
    ++depth_;
    current_ = nullptr;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    current_ = nullptr;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    current_ = k == "type" ? &type : k == "text" ? &text : k == "code" ? &code : nullptr;
    if (current_ != nullptr) {
      ++current_->seen;
      current_->value.reset();  // a later non-string value replaces an earlier string
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar() {
    if (depth_ == 1) current_ = nullptr;
    return true;
  }
  int depth_ = 0;
  Member* current_ = nullptr;
};

}  // namespace

std::string start_message(std::string_view language) {
  nlohmann::ordered_json message;
  message["language"] = std::string(language);
  message["sampleRate"] = 16000;
  message["type"] = "start";
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ServerMessage> read_server_message(std::string_view frame) {
  TopLevelReader reader;
  if (!nlohmann::json::sax_parse(frame, &reader, nlohmann::json::input_format_t::json, true) ||
      !reader.is_object) {
    return std::nullopt;
  }
  if (reader.type.seen != 1 || reader.text.seen > 1 || reader.code.seen > 1 ||
      !reader.type.value) {
    return std::nullopt;
  }
  const std::string& type = *reader.type.value;
  if (type == "ready") return ServerReady{};
  if (type == "end") return ServerEnd{};
  if (type == "partial" && reader.text.value) return ServerPartial{*reader.text.value};
  if (type == "final" && reader.text.value) return ServerFinal{*reader.text.value};
  if (type == "error" && reader.code.value) return ServerError{*reader.code.value};
  return std::nullopt;
}

std::vector<std::string> audio_frames(std::span<const int16_t> chunk) {
  std::vector<std::string> frames;
  frames.reserve((chunk.size() + frame_samples - 1) / frame_samples);
  for (std::size_t at = 0; at < chunk.size(); at += frame_samples) {
    const auto part = chunk.subspan(at, std::min(frame_samples, chunk.size() - at));
    frames.push_back(mic::pcm16_le(part));
  }
  return frames;
}

}  // namespace tv::speech::cloud
