#include "speech/direct/recognizer.hpp"

#include "log/log.hpp"
#include "runtime/time.hpp"
#include "speech/direct/request.hpp"
#include "util/unicode.hpp"

namespace tv::speech::direct {
namespace {

const tv::log::Target logger{"taviren_voice_lib::speech::direct"};

SpeechErrorKind status_kind(uint16_t status) {
  if (status == 403) return SpeechErrorKind::service_not_allowed;
  if (status == 429) return SpeechErrorKind::rate_limited;
  if (status >= 500 && status <= 599) return SpeechErrorKind::network;
  return SpeechErrorKind::other;
}

}  // namespace

DirectRecognizer::DirectRecognizer(const DirectConfig& config) : settings_(config.request), http_(config.http) {
  if (config.overrides) apply_overrides(settings_, config.overrides());
}

runtime::Task<std::expected<std::string, SpeechErrorKind>> DirectRecognizer::recognize(
    std::string language, std::vector<int16_t> samples) {
  const std::string body = request_body(samples);
  const auto url = request_url(settings_.endpoint, language, settings_.client, settings_.key);
  for (uint32_t attempt = 0;; ++attempt) {
    if (!url) {
      logger.warn("speech request failed", tv::log::err(net::error_text(net::HttpError::InvalidRequest)));
      co_return std::unexpected(SpeechErrorKind::network);
    }
    net::HttpRequest request{
        .method = "POST", .url = *url, .headers = {}, .body = body, .timeout = settings_.request_timeout};
    request.header("content-type", std::string(content_type));
    auto reply = co_await http_.open(std::move(request));
    if (!reply) {
      logger.warn("speech request failed", tv::log::err(net::error_text(reply.error())));
      co_return std::unexpected(SpeechErrorKind::network);
    }
    const uint16_t status = reply->status();
    if (status < 200 || status > 299) {
      logger.warn("speech endpoint refused the request", tv::log::kv("status", status));
      co_return std::unexpected(status_kind(status));
    }
    auto text = co_await reply->read_all();
    if (!text) co_return std::unexpected(SpeechErrorKind::network);
    std::string transcript = parse_transcript(util::replace_invalid_utf8(*text));
    if (!transcript.empty() || attempt >= settings_.empty_retries) co_return transcript;
    logger.warn("speech endpoint returned nothing, retrying once");
    co_await runtime::sleep(settings_.retry_pause);
  }
}

}  // namespace tv::speech::direct
