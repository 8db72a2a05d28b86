// The virtual keyboard's keymap, compiled by xkbcommon: no compositor needed.
#include <gtest/gtest.h>

#include "injector/keysym.hpp"
#include "injector/wayland/keymap.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

using tv::injector::keysym_for;
using tv::injector::wayland::Keymap;

namespace {

TEST(WaylandKeymap, StandardKeysSitAtTheirRealCodes) {
  auto keymap = Keymap::standard({.layout = "us", .variant = "", .options = ""});
  ASSERT_TRUE(keymap);
  struct Case {
    char32_t character;
    std::uint32_t code;
    bool shifted;
  };
  for (Case c : {Case{'v', KEY_V, false}, Case{'A', KEY_A, true}, Case{'1', KEY_1, false}, Case{'!', KEY_1, true},
                 Case{'\n', KEY_ENTER, false}, Case{' ', KEY_SPACE, false}}) {
    auto stroke = keymap->stroke_for(keysym_for(c.character));
    ASSERT_TRUE(stroke) << std::uint32_t(c.character);
    EXPECT_EQ(stroke->code, c.code) << std::uint32_t(c.character);
    EXPECT_EQ(stroke->mods != 0, c.shifted) << std::uint32_t(c.character);
  }
  EXPECT_NE(keymap->control_mask(), 0u);
  EXPECT_FALSE(keymap->stroke_for(keysym_for(U'✓')));
}

TEST(WaylandKeymap, TheUsersLayoutCarriesItsOwnLetters) {
  auto keymap = Keymap::standard({.layout = "mn", .variant = "", .options = ""});
  ASSERT_TRUE(keymap);
  auto stroke = keymap->stroke_for(keysym_for(U'ө'));
  ASSERT_TRUE(stroke);
  EXPECT_EQ(stroke->mods, 0u);
}

TEST(WaylandKeymap, MissingCharactersGoOnSpareCodesAndTheRealKeysStay) {
  auto standard = Keymap::standard({.layout = "us", .variant = "", .options = ""});
  ASSERT_TRUE(standard);
  ASSERT_GE(standard->spare_codes(), 3u);
  const std::vector<std::uint32_t> extra{keysym_for(U'✓'), keysym_for(U'ö'), keysym_for(U'М')};
  auto extended = standard->with_extra(extra);
  ASSERT_TRUE(extended);
  std::vector<std::uint32_t> codes;
  for (std::uint32_t keysym : extra) {
    auto stroke = extended->stroke_for(keysym);
    ASSERT_TRUE(stroke) << keysym;
    EXPECT_EQ(stroke->mods, 0u);
    EXPECT_FALSE(standard->stroke_for(keysym));
    codes.push_back(stroke->code);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(std::unique(codes.begin(), codes.end()), codes.end()) << "each on a code of its own";
  EXPECT_EQ(extended->stroke_for(keysym_for('v'))->code, std::uint32_t(KEY_V));
  EXPECT_EQ(extended->control_mask(), standard->control_mask());
}

TEST(WaylandKeymap, NoMoreExtraCharactersThanSpareCodes) {
  auto standard = Keymap::standard({.layout = "us", .variant = "", .options = ""});
  ASSERT_TRUE(standard);
  std::vector<std::uint32_t> many;
  for (char32_t c = U'一'; many.size() <= standard->spare_codes(); ++c) many.push_back(keysym_for(c));
  EXPECT_FALSE(standard->with_extra(many));
  many.pop_back();
  EXPECT_TRUE(standard->with_extra(many));
}

}  // namespace
