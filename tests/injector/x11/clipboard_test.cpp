// Two connections of our own play the two sides of the clipboard: one owns
// the selection, the other reads it as any application would.
#include "injector/x11/clipboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using tv::injector::x11::Clipboard;
using namespace std::chrono_literals;

namespace {

class ClipboardTest : public testing::Test {
 protected:
  void SetUp() override {
    owner = Clipboard::open();
    reader = Clipboard::open();
    if (!owner || !reader) GTEST_SKIP() << "no X display";
  }
  std::unique_ptr<Clipboard> owner;
  std::unique_ptr<Clipboard> reader;
};

TEST_F(ClipboardTest, AnotherClientReadsWhatWeWrote) {
  for (std::string text : {"Сайн байна уу", "abc", "emoji 🎤 and ß"}) {
    ASSERT_TRUE(owner->write_text(text));
    EXPECT_EQ(reader->read_text(), text);
    EXPECT_EQ(owner->read_text(), text) << "the owner answers from memory";
  }
}

TEST_F(ClipboardTest, TextLargerThanOneRequestTravelsInPieces) {
  std::string text;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += "Монгол хэл " + std::to_string(i) + "\n";
  ASSERT_TRUE(owner->write_text(text));
  auto read = reader->read_text(5s);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), text.size());
  EXPECT_TRUE(*read == text);
}

TEST_F(ClipboardTest, WritingTakesTheSelectionFromTheOtherOwner) {
  ASSERT_TRUE(owner->write_text("first"));
  ASSERT_TRUE(reader->write_text("second"));
  EXPECT_EQ(owner->read_text(), "second");
  // The former owner no longer counts requests: its wait ends at once.
  EXPECT_FALSE(owner->wait_text_request(owner->text_requests(), std::chrono::steady_clock::now() + 5s));
}

TEST_F(ClipboardTest, CountsOnlyRequestsForTheText) {
  ASSERT_TRUE(owner->write_text("counted"));
  EXPECT_EQ(owner->text_requests(), 0u);
  std::uint64_t seen = owner->text_requests();
  EXPECT_FALSE(owner->wait_text_request(seen, std::chrono::steady_clock::now() + 50ms));
  EXPECT_EQ(reader->read_text(), "counted");
  EXPECT_TRUE(owner->wait_text_request(seen, std::chrono::steady_clock::now() + 2s));
  EXPECT_EQ(owner->text_requests(), 1u);
  ASSERT_TRUE(owner->write_text("again"));
  EXPECT_EQ(owner->text_requests(), 0u) << "a new write starts a new count";
}

TEST_F(ClipboardTest, NothingToReadWithoutAnOwner) {
  ASSERT_TRUE(owner->write_text("gone soon"));
  owner.reset();
  EXPECT_EQ(reader->read_text(200ms), std::nullopt);
}

}  // namespace
