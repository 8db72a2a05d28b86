#include "speech/direct/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::speech::direct {
namespace {

TEST(ReplyParsing, Table) {
  struct Case {
    std::string body;
    std::string transcript;
  };
  const std::vector<Case> cases{
      {"{\"result\":[]}\n{\"result\":[{\"alternative\":[{\"transcript\":\"  сайн байна уу \"},"
       "{\"transcript\":\"other\"}],\"final\":true}],\"result_index\":0}\n",
       "сайн байна уу"},
      {"{\"result\":[{\"alternative\":[{\"transcript\":\"first\"}]}]}\r\n"
       "{\"result\":[{\"alternative\":[{\"transcript\":\"second\"}]}]}",
       "second"},
      {"", ""},
      {"{\"result\":[]}", ""},
      {"not json\n{\"result\":[{\"alternative\":[{\"transcript\":\"kept\"}]}]}", "kept"},
      {"{\"result\":[{\"alternative\":[{\"transcript\":42}]}]}", ""},
      {"{\"result\":[{\"alternative\":[]},{\"alternative\":[{\"transcript\":\"b\"}]}]}", "b"},
      {"{\"result\":[{\"alternative\":[{\"transcript\":\"a\"}]},"
       "{\"alternative\":[{\"transcript\":\"   \"}]}]}",
       "a"},
      {"[1,2]\n\"text\"\n{\"result\":{}}", ""},
      {"\u00a0{\"result\":[{\"alternative\":[{\"transcript\":\"\u3000x\u00a0\"}]}]}\u2028", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(parse_transcript(c.body), c.transcript);
  }
}

TEST(RequestUrl, QueryOrderAfterTheEndpointsOwnQuery) {
  EXPECT_EQ(request_url("https://speech.example.com/v2/recognize", "mn-MN", "chromium", "k"),
            "https://speech.example.com/v2/recognize?output=json&lang=mn-MN&client=chromium"
            "&pFilter=0&key=k");
  EXPECT_EQ(request_url("http://127.0.0.1:9/r?a=1", "cmn-Hans-CN", "c l", "k&=+/"),
            "http://127.0.0.1:9/r?a=1&output=json&lang=cmn-Hans-CN&client=c+l&pFilter=0"
            "&key=k%26%3D%2B%2F");
  EXPECT_EQ(request_url("not a url", "mn-MN", "c", "k"), std::nullopt);
}

TEST(RequestBody, LittleEndianPairs) {
  const std::vector<int16_t> samples{1, -2, 0x1234};
  EXPECT_EQ(request_body(samples), std::string("\x01\x00\xfe\xff\x34\x12", 6));
}

}  // namespace
}  // namespace tv::speech::direct
