#pragma once
// Reads a server-sent event stream piece by piece: bytes in, complete events
// out. Pure: no I/O, no clock.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ai {

struct StreamEvent {
  std::string name;  // "message" unless an "event:" line names it
  std::string data;  // the block's data lines joined with LF

  bool operator==(const StreamEvent&) const = default;
};

class EventStreamReader {
 public:
  // The events of the blocks this piece completes, in order. A block without
  // data lines gives none.
  std::vector<StreamEvent> feed(std::string_view piece);

 private:
  // The bytes of `bytes_` that are whole characters, as text; a character
  // still arriving stays behind. Bytes that can never become UTF-8 turn into
  // U+FFFD: left in place they would hold back every later event.
  std::string decode();
  // Appends decoded text with every line end (CR LF, LF, or CR alone, as
  // the grammar allows) as LF. An LF right after a CR ends nothing more, also
  // when the CR ended the previous piece.
  void append_text(std::string_view text);

  std::string bytes_;
  std::string pending_;
  bool after_cr_ = false;
  // Where the search for the blank line resumes: text before it has none.
  std::size_t scanned_ = 0;
};

// One block (without its closing blank line) as an event, if it has data.
bool parse_block(std::string_view block, StreamEvent& event);

}  // namespace tv::ai
