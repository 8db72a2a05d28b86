#include "speech/direct/recognize_take.hpp"

#include "speech/direct/take_pieces.hpp"
#include "speech/mic/audio_math.hpp"
#include "speech/mic/resample.hpp"
#include "speech/send_events.hpp"

namespace tv::speech::direct {

runtime::Task<std::optional<SpeechErrorKind>> recognize_take(std::span<const float> samples, uint32_t rate,
                                                             std::shared_ptr<Recognizer> recognizer,
                                                             std::string language, EventSender events) {
  if (samples.empty()) co_return std::nullopt;
  // A device that delivers only exact zeros is what the system gives when
  // the microphone permission is missing.
  if (mic::is_silent(samples)) co_return SpeechErrorKind::mic_permission_missing;
  mic::ResampleState state{.rate = rate, .produced = 0};
  const std::vector<int16_t> audio = mic::resample_to_16k(state, samples);
  const std::vector<Piece> pieces = plan_pieces(audio);
  for (const Piece& piece : pieces) {
    std::vector<int16_t> padded = padded_piece(audio, piece);
    std::string piece_language = language;
    std::expected<std::string, SpeechErrorKind> text = co_await recognizer->recognize(std::move(piece_language),
                                                                                      std::move(padded));
    if (!text) co_return text.error();
    if (!text->empty()) {
      // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
      SessionEvent final_text = event::Final{.text = std::move(*text), .confidence = {}};
      co_await send_event(events, std::move(final_text));
    }
  }
  co_return std::nullopt;
}

}  // namespace tv::speech::direct
