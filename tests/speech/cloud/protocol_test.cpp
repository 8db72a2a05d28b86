#include "speech/cloud/protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::speech::cloud {
namespace {

TEST(StartMessage, MemberOrderWithoutWhiteSpace) {
  EXPECT_EQ(start_message("mn-MN"), R"({"language":"mn-MN","sampleRate":16000,"type":"start"})");
  EXPECT_EQ(start_message("a\"b"), R"({"language":"a\"b","sampleRate":16000,"type":"start"})");
}

TEST(ServerMessages, Table) {
  struct Case {
    std::string frame;
    std::optional<ServerMessage> expected;
  };
  const std::vector<Case> cases{
      {R"({"type":"ready"})", ServerReady{}},
      {R"({"type":"end","extra":[1,{"type":"x"}]})", ServerEnd{}},
      {R"({"type":"partial","text":"сайн"})", ServerPartial{"сайн"}},
      {R"({"type":"partial","text":""})", ServerPartial{""}},
      {R"({"text":"  last  ","type":"final"})", ServerFinal{"  last  "}},
      {R"({"type":"error","code":"busy"})", ServerError{"busy"}},
      {" {\"type\":\"ready\"} \n", ServerReady{}},
      {R"({"type":"Final","text":"x"})", std::nullopt},
      {R"({"type":"partial"})", std::nullopt},
      {R"({"type":"partial","text":5})", std::nullopt},
      {R"({"type":"error"})", std::nullopt},
      {R"({"type":"ready","type":"ready"})", std::nullopt},
      {R"({"type":"final","text":"a","text":"b"})", std::nullopt},
      {R"({"type":"error","code":"busy","code":"busy"})", std::nullopt},
      {R"({"type":"ready"} x)", std::nullopt},
      {R"({"type":"ready"}{})", std::nullopt},
      {R"(["ready"])", std::nullopt},
      {R"({"nested":{"type":"ready"}})", std::nullopt},
      {R"({"type":{"ready":1}})", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    const auto got = read_server_message(c.frame);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    ASSERT_EQ(got->index(), c.expected->index());
    if (auto* p = std::get_if<ServerPartial>(&*got)) {
      EXPECT_EQ(p->text, std::get<ServerPartial>(*c.expected).text);
    }
    if (auto* f = std::get_if<ServerFinal>(&*got)) {
      EXPECT_EQ(f->text, std::get<ServerFinal>(*c.expected).text);
    }
    if (auto* e = std::get_if<ServerError>(&*got)) {
      EXPECT_EQ(e->code, std::get<ServerError>(*c.expected).code);
    }
  }
}

TEST(AudioFrames, SplitAtThirtyTwoHundredSamples) {
  struct Case {
    std::size_t samples;
    std::vector<std::size_t> frame_bytes;
  };
  const std::vector<Case> cases{{0, {}}, {1, {2}}, {3200, {6400}}, {3201, {6400, 2}}, {7000, {6400, 6400, 1200}}};
  for (const auto& c : cases) {
    std::vector<int16_t> chunk(c.samples);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<int16_t>(i - 1000);
    const auto frames = audio_frames(chunk);
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto& f : frames) {
      sizes.push_back(f.size());
      joined += f;
    }
    EXPECT_EQ(sizes, c.frame_bytes) << c.samples;
    for (std::size_t i = 0; i < chunk.size(); ++i) {  // capture order, low byte first
      const auto v = static_cast<uint16_t>(chunk[i]);
      ASSERT_EQ(static_cast<unsigned char>(joined[2 * i]), v & 0xFF);
      ASSERT_EQ(static_cast<unsigned char>(joined[2 * i + 1]), v >> 8);
    }
  }
}

}  // namespace
}  // namespace tv::speech::cloud
