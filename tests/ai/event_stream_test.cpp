#include "ai/event_stream.hpp"
#include "ai/stream_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::ai {
namespace {

// Feeds the pieces in order and gathers every event they complete.
std::vector<StreamEvent> read_all(const std::vector<std::string>& pieces) {
  EventStreamReader reader;
  std::vector<StreamEvent> events;
  for (const auto& piece : pieces) {
    for (auto& event : reader.feed(piece)) events.push_back(std::move(event));
  }
  return events;
}

struct ReaderCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<StreamEvent> events;
};

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, GivesTheEventsOfCompleteBlocks) { EXPECT_EQ(read_all(GetParam().pieces), GetParam().events); }

const std::string hi_block = "event: delta\ndata: {\"text\":\"Hi\"}\n\n";

INSTANTIATE_TEST_SUITE_P(
    Blocks, ReaderTable,
    ::testing::Values(
        ReaderCase{
            "lf_blocks", {hi_block + "event: done\ndata: {}\n\n"}, {{"delta", R"({"text":"Hi"})"}, {"done", "{}"}}},
        ReaderCase{"crlf_blocks",
                   {"event: delta\r\ndata: a\r\n\r\nevent: done\r\ndata: b\r\n\r\n"},
                   {{"delta", "a"}, {"done", "b"}}},
        // A CR at the end of one write and its LF at the start of the next.
        ReaderCase{"crlf_split_between_writes",
                   {"event: delta\r\ndata: a\r\n\r", "\nevent: done\r\ndata: b\r", "\n\r\n"},
                   {{"delta", "a"}, {"done", "b"}}},
        ReaderCase{"blank_line_split_between_writes", {"data: a\n", "\n"}, {{"message", "a"}}},
        // A CR alone ends a line too: the grammar allows CR, LF and CR LF.
        ReaderCase{
            "cr_blocks", {"event: delta\rdata: a\r\revent: done\rdata: b\r\r"}, {{"delta", "a"}, {"done", "b"}}},
        ReaderCase{"cr_blocks_end_with_their_write", {"event: delta\rdata: a\r\r"}, {{"delta", "a"}}},
        ReaderCase{
            "cr_split_between_writes", {"data: a\r", "\rdata: b\r", "\r"}, {{"message", "a"}, {"message", "b"}}},
        ReaderCase{"all_three_line_ends_mixed", {"data: a\r\ndata: b\rdata: c\n\r\n"}, {{"message", "a\nb\nc"}}},
        ReaderCase{"incomplete_block_waits", {"event: delta\ndata: a\n"}, {}},
        ReaderCase{"character_split_between_writes", {"data: \xD0", "\x91\n\n"}, {{"message", "\xD0\x91"}}},
        ReaderCase{"four_byte_character_in_single_bytes",
                   {"data: ", "\xF0", "\x9F", "\x98", "\x80", "\n\n"},
                   {{"message", "\xF0\x9F\x98\x80"}}},
        ReaderCase{"invalid_bytes_become_replacement",
                   {"data: a\xFF", "b\n\n", "data: c\n\n"},
                   {{"message",
                     "a\xEF\xBF\xBD"
                     "b"},
                    {"message", "c"}}},
        ReaderCase{"invalid_lead_at_end_does_not_stall",
                   {"data: a\xC0", "\n\ndata: b\n\n"},
                   {{"message", "a\xEF\xBF\xBD"}, {"message", "b"}}},
        ReaderCase{"two_data_lines_join_with_lf", {"data: a\ndata: b\n\n"}, {{"message", "a\nb"}}},
        ReaderCase{"data_without_space_keeps_all", {"data:x\n\n"}, {{"message", "x"}}},
        ReaderCase{"data_with_two_spaces_keeps_one", {"data:  x\n\n"}, {{"message", " x"}}},
        ReaderCase{"event_only_block_gives_nothing", {"event: delta\n\n"}, {}},
        ReaderCase{
            "event_name_trimmed_last_wins", {"event: one\nevent:\t delta \u3000\ndata: a\n\n"}, {{"delta", "a"}}},
        ReaderCase{"comments_ids_and_bare_fields_ignored",
                   {": keep-alive\nid: 7\nretry: 10\nevent\ndata\ndata: a\n\n"},
                   {{"message", "a"}}},
        ReaderCase{"empty_pieces_skipped", {"", "data: a\n", "", "\n"}, {{"message", "a"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EventStreamReader, EveryCutOfAStreamGivesTheSameEvents) {
  const std::string stream =
      "event: delta\r\ndata: {\"text\":\"Сайн \xF0\x9F\x98\x80\"}\r\n\r\n: c\n\nevent: done\rdata: {}\r\r";
  const auto whole = read_all({stream});
  ASSERT_EQ(whole.size(), 2u);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    EXPECT_EQ(read_all({stream.substr(0, cut), stream.substr(cut)}), whole) << "cut at " << cut;
  }
}

TEST(StreamData, DeltaAndDoneData) {
  EXPECT_EQ(read_delta(R"({"text":"Hi","extra":1})"), "Hi");
  EXPECT_EQ(read_delta(R"({"txt":"Hi"})"), std::nullopt);
  EXPECT_EQ(read_delta("not json"), std::nullopt);
  EXPECT_EQ(read_delta(R"({"text":5})"), std::nullopt);

  const std::string all = R"("processingId":"p","operation":"o","promptVersion":"v")";
  EXPECT_EQ(read_done("{" + all + R"(,"model":"m1"})"), AiDone{"m1"});
  EXPECT_EQ(read_done("{" + all + R"(,"model":null})"), AiDone{});
  EXPECT_EQ(read_done("{" + all + "}"), AiDone{});
  EXPECT_EQ(read_done(R"({"processingId":"p","operation":"o","model":"m"})"), std::nullopt);
  EXPECT_EQ(read_done("{" + all + R"(,"model":3})"), std::nullopt);
}

TEST(StreamData, EventsEndTheStreamAndLeaveTheRestAlone) {
  const std::string done = R"({"processingId":"p","operation":"o","promptVersion":"v","model":"m"})";
  struct Case {
    std::vector<StreamEvent> events;
    std::vector<std::string> deltas;
    std::optional<RewriteEnd> end;
  };
  const std::vector<Case> cases = {
      {{{"delta", R"({"text":"a"})"}, {"delta", "bad"}, {"delta", R"({"text":"b"})"}}, {"a", "b"}, std::nullopt},
      {{{"delta", R"({"text":"a"})"}, {"done", done}, {"delta", R"({"text":"after"})"}}, {"a"}, AiDone{"m"}},
      {{{"done", "{}"}}, {}, std::unexpected(AiError::ai_failed)},
      {{{"error", done}, {"done", done}}, {}, std::unexpected(AiError::ai_failed)},
      {{{"message", R"({"text":"a"})"}, {"Delta", R"({"text":"a"})"}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string> deltas;
    auto end = handle_events(c.events, [&](std::string text) { deltas.push_back(std::move(text)); });
    EXPECT_EQ(deltas, c.deltas);
    EXPECT_EQ(end, c.end);
  }
}

}  // namespace
}  // namespace tv::ai
