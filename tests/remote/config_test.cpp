// The service's configuration: the lenient reply reader, the client JSON and
// the equality that decides whether a fetched configuration is new.
#include "remote/config.hpp"

#include "json/write.hpp"

#include <gmock/gmock.h>

#include <string>

namespace tv::remote {
namespace {

RemoteConfig read(std::string_view text) { return read_remote_config_reply(json::Json::parse(text)); }

// Every member is present even when unset: absent optionals as null, lists and links as empty
// containers.
constexpr std::string_view default_json =
    R"({"rev":"","speech":{"endpoint":null,"key":null,"client":null,"requestTimeoutMs":null,)"
    R"("emptyRetries":null,"retryPauseMs":null},"speechLanguages":[],"links":{},"announcements":[],)"
    R"("minApiVersion":null})";

TEST(RemoteConfigReply, AnythingButAnObjectOrAnEmptyObjectIsTheDefault) {
  for (auto text : {"{}", "[]", "\"config\"", "null", "5"}) {
    EXPECT_EQ(read(text), RemoteConfig{}) << text;
  }
  EXPECT_EQ(remote_config_json(RemoteConfig{}), default_json);
}

TEST(RemoteConfigReply, EachBadMemberDefaultsOnlyItsOwnField) {
  // Two members of the wrong type, a number for rev and for minApiVersion, fall back alone, and
  // the links and languages beside them are still read. Unknown members, extra and the x in the
  // language, are ignored.
  const RemoteConfig c = read(R"({"rev":5,"minApiVersion":2,"links":{"help":"/faq"},"extra":true,)"
                              R"("speechLanguages":[{"code":"mn-MN","name":"Монгол","x":1}]})");
  EXPECT_EQ(c.rev, "");
  EXPECT_EQ(c.min_api_version, std::nullopt);
  EXPECT_EQ(c.links, (std::map<std::string, std::string>{{"help", "/faq"}}));
  EXPECT_EQ(c.speech_languages, (std::vector<LanguageOption>{{"mn-MN", "Монгол"}}));
}

TEST(RemoteConfigReply, Links) {
  // A slash and 199 letters make 200 characters, the longest link accepted; the list of bad links
  // starts with one of 201.
  const std::string longest = "/" + std::string(199, 'a');
  // A value of the wrong type empties the whole map, whereas a string that is not an acceptable
  // link loses only its own entry, as the loop below shows.
  EXPECT_EQ(read(R"({"links":{"a":"/x","b":3}})").links.size(), 0u) << "one non-string voids the map";
  EXPECT_EQ(read(R"({"links":[]})").links.size(), 0u);
  const RemoteConfig kept = read(R"({"links":{"root":"/","long":")" + longest + R"("}})");
  EXPECT_EQ(kept.links, (std::map<std::string, std::string>{{"long", longest}, {"root", "/"}}));
  // These texts are pasted into JSON, so they are unescaped twice: four backslashes here are two
  // in the JSON and one in the link, and the text with t reaches the reader as a tab. Two leading
  // slashes would make a browser take what follows as a host name.
  for (std::string bad : {"/" + std::string(200, 'a'), std::string("//x"), std::string("faq"),
                          std::string("/a\\\\b"), std::string("/a\\tb"), std::string("/a\\u0085")}) {
    const RemoteConfig c = read(R"({"links":{"good":"/ok","bad":")" + bad + R"("}})");
    EXPECT_EQ(c.links, (std::map<std::string, std::string>{{"good", "/ok"}})) << bad;
  }
}

TEST(RemoteConfigReply, AnnouncementsAreKeptOneByOne) {
  // Three of the six entries survive. only-id lacks level and message, c has a number for endsAt,
  // and the last is no object. The id a may appear twice, an unknown level is kept as it stands,
  // and null counts as absent.
  const RemoteConfig c = read(R"({"announcements":[
      {"id":"a","level":"info","message":"m","link":"/faq","linkLabel":"L","startsAt":"s","endsAt":"e"},
      {"id":"only-id"},
      {"id":"b","level":"odd-level","message":"m2"},
      {"id":"a","level":"warning","message":"m3","link":"faq","linkLabel":"Label","startsAt":null},
      {"id":"c","level":"info","message":"m","endsAt":4},
      "not an object"]})");
  ASSERT_EQ(c.announcements.size(), 3u);
  EXPECT_EQ(c.announcements[0], (Announcement{"a", "info", "m", "/faq", "L", "s", "e"}));
  EXPECT_EQ(c.announcements[1], (Announcement{"b", "odd-level", "m2"}));
  EXPECT_EQ(c.announcements[2], (Announcement{"a", "warning", "m3", std::nullopt, "Label"}))
      << "an invalid link is dropped, its label kept";
  EXPECT_TRUE(read(R"({"announcements":{"id":"a","level":"info","message":"m"}})").announcements.empty());
}

TEST(RemoteConfigReply, SpeechIsAllOrNothing) {
  struct Case {
    const char* speech;
    speech::direct::SpeechOverrides expected;
  };
  // Both upper bounds are tried from each side: 2^64 - 1 and 2^32 - 1 are taken, one more is
  // refused. 1e3 is refused although it equals 1000, since the exponent makes it a floating-point
  // number. One bad value also drops the good endpoint beside it.
  const Case cases[] = {
      {R"({"endpoint":"https://s/x","key":"k","client":"c","requestTimeoutMs":18446744073709551615,)"
       R"("emptyRetries":4294967295,"retryPauseMs":0,"other":[]})",
       {"https://s/x", "k", "c", 18446744073709551615u, 4294967295u, 0u}},
      {R"({"endpoint":"https://s/x","requestTimeoutMs":null})", {.endpoint = "https://s/x"}},
      {R"({"endpoint":"https://s/x","emptyRetries":-1})", {}},
      {R"({"endpoint":"https://s/x","requestTimeoutMs":2.5})", {}},
      {R"({"endpoint":"https://s/x","requestTimeoutMs":1e3})", {}},
      {R"({"endpoint":"https://s/x","emptyRetries":4294967296})", {}},
      {R"({"endpoint":"https://s/x","requestTimeoutMs":18446744073709551616})", {}},
      {R"({"endpoint":5})", {}},
      {R"("https://s/x")", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(std::string(R"({"speech":)") + c.speech + "}").speech, c.expected) << c.speech;
  }
}

TEST(RemoteConfigReply, LanguagesAreAllOrNothing) {
  // The first entry is complete, but en-US has no name and empties the whole list; announcements,
  // by contrast, are dropped singly.
  EXPECT_TRUE(
      read(R"({"speechLanguages":[{"code":"mn-MN","name":"Монгол"},{"code":"en-US"}]})").speech_languages.empty());
  EXPECT_TRUE(read(R"({"speechLanguages":{"code":"mn-MN","name":"Монгол"}})").speech_languages.empty());
}

TEST(RemoteConfigJson, WritesEveryMemberInOrderAndEscapesLikeTheClient) {
  RemoteConfig c;
  c.rev = "r\"1\\";
  c.speech.key = "k";
  c.speech.emptyRetries = 2;
  c.speech_languages = {{"mn-MN", "Монгол"}};
  // Given z first, the map still writes a first, as std::map keeps its keys sorted.
  c.links = {{"z", "/z"}, {"a", "/a/b"}};
  // Line break, tab, backspace, form feed and carriage return have short escapes; 0x01 has none
  // and is written with its four-digit code. The slash in the links is not escaped.
  c.announcements = {{"i", "info", "line\n\x01\ttab\b\f\r", "/faq"}};
  c.min_api_version = "1.2.3";
  EXPECT_EQ(remote_config_json(c),
            R"({"rev":"r\"1\\","speech":{"endpoint":null,"key":"k","client":null,"requestTimeoutMs":null,)"
            R"("emptyRetries":2,"retryPauseMs":null},"speechLanguages":[{"code":"mn-MN","name":"Монгол"}],)"
            R"("links":{"a":"/a/b","z":"/z"},"announcements":[{"id":"i","level":"info",)"
            R"("message":"line\n\u0001\ttab\b\f\r","link":"/faq","linkLabel":null,"startsAt":null,"endsAt":null}],)"
            R"("minApiVersion":"1.2.3"})");
}

TEST(RemoteConfigJson, ThePagesNeverSeeTheRecognisersKey) {
  RemoteConfig c;
  c.speech.endpoint = "https://speech.example/v1";
  c.speech.key = "secret-key";
  // The whole text is compared, not just searched for the key: the speech member is missing
  // entirely, endpoint included, and a member newly added to the page JSON fails here until this
  // test names it.
  const std::string page = json::write(remote_config_page_json(c));
  EXPECT_EQ(page, R"({"rev":"","speechLanguages":[],"links":{},"announcements":[],"minApiVersion":null})");
}

TEST(RemoteConfigEquality, EveryFieldCounts) {
  const RemoteConfig base = read(
      R"({"rev":"1","links":{"a":"/a","b":"/b"},"announcements":[{"id":"1","level":"info","message":"x"},)"
      R"({"id":"2","level":"info","message":"y"}]})");
  EXPECT_EQ(base, read(R"({"rev":"1","links":{"b":"/b","a":"/a"},"announcements":[)"
                       R"({"id":"1","level":"info","message":"x"},{"id":"2","level":"info","message":"y"}]})"))
      << "the order the links came in does not count";
  EXPECT_NE(base, read(R"({"rev":"1","links":{"a":"/a","b":"/b"},"announcements":[)"
                       R"({"id":"2","level":"info","message":"y"},{"id":"1","level":"info","message":"x"}]})"))
      << "the order of the announcements does";
  RemoteConfig other_rev = base;
  other_rev.rev = "2";
  EXPECT_NE(base, other_rev);
  // Same revision, different text: equality does not rest on rev, so changed content is noticed
  // even if the service leaves the revision alone.
  RemoteConfig other_content = base;
  other_content.announcements[0].message = "X";
  EXPECT_NE(base, other_content);
}

}  // namespace
}  // namespace tv::remote
