/*
 * Checks the text built from a list of segments and the word count of a text, both of which split
 * on Unicode white space and not on zero width characters. One table drives the assembly from
 * segments alone. A separate test drives the overload that takes a further text after them.
 * Expectations are whole strings, so a stray space or a doubled full stop fails too.
 */
#include "session/transcript.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::session {
namespace {

struct Case {
  std::vector<std::string> segments;
  bool capitalize;
  // A full stop is added only when the text does not already end in punctuation such as ? … . , !
  // : or ;. A closing quote or bracket does not count as an end, so "(үг)" becomes "(үг).".
  bool period;
  std::string_view expect;
};

TEST(Transcript, AssemblyTable) {
  const Case cases[] = {
      {{}, true, true, ""},
      {{" \t\n", "\u3000\u00A0"}, true, true, ""},
      // Cyrillic with irregular spacing, then two words joined by a no-break space.
      {{"  сайн   байна ", "уу\u00A0найз"}, false, false, "сайн байна уу найз"},
      {{"  сайн   байна ", "уу\u00A0найз"}, true, false, "Сайн байна уу найз"},
      {{"  сайн   байна ", "уу\u00A0найз"}, true, true, "Сайн байна уу найз."},
      {{"өглөө\u202Fбайна"}, true, true, "Өглөө байна."},          // narrow no-break space splits
      {{"a\u200Bb c\uFEFFd"}, false, false, "a\u200Bb c\uFEFFd"},  // zero width space does not
      {{"x\u0085y\u2028z\u2029w\u205Fv\u1680u\u200Aq"}, false, false, "x y z w v u q"},
      {{"one", "\t\n", "two"}, false, false, "one two"},
      {{"end", "two"}, false, false, "end two"},  // segments never run together
      {{"straße"}, true, false, "Straße"},        // only the first character changes
      {{"ßa"}, true, false, "SSa"},               // full mapping: ß grows to SS
      {{"2 цаг"}, true, true, "2 цаг."},
      {{"ᠮᠣᠩᠭᠣᠯ"}, true, false, "ᠮᠣᠩᠭᠣᠯ"},  // traditional script has no case
      {{"hello World"}, true, false, "Hello World"},
      {{"ready?"}, true, true, "Ready?"},
      {{"wait…"}, false, true, "wait…"},
      {{"a."}, false, true, "a."},
      {{"a,"}, false, true, "a,"},
      {{"a!"}, false, true, "a!"},
      {{"a:"}, false, true, "a:"},
      {{"a;"}, false, true, "a;"},
      {{"«үг»"}, false, true, "«үг»."},
      {{"(үг)"}, false, true, "(үг)."},
      {{"\"үг\""}, false, true, "\"үг\"."},
  };
  for (const auto& c : cases) {
    // EXPECT keeps the remaining rows running after a failure, and the printed segments identify
    // the row, which has no name.
    EXPECT_EQ(assemble_transcript(c.segments, c.capitalize, c.period), c.expect)
        << testing::PrintToString(c.segments);
  }
}

TEST(Transcript, PartialFollowsTheSegments) {
  std::vector<std::string> segments{"нэг", " хоёр "};
  // Runs of spaces inside the last text collapse too, and the capital goes to the start of the
  // joined text.
  EXPECT_EQ(assemble_transcript(segments, " гурав  дөрөв", true, false), "Нэг хоёр гурав дөрөв");
  EXPECT_EQ(assemble_transcript({}, "гурав", false, true), "гурав.");
  // Blank input stays empty: no full stop is added to nothing.
  EXPECT_EQ(assemble_transcript({}, " ", true, true), "");
}

TEST(Transcript, WordCount) {
  EXPECT_EQ(count_words(""), 0u);
  EXPECT_EQ(count_words(" \u00A0 "), 0u);
  EXPECT_EQ(count_words("Сайн байна уу."), 3u);
  EXPECT_EQ(count_words("a\u202Fb\u200Bc"), 2u);
}

}  // namespace
}  // namespace tv::session
