/*
 * Checks the helpers that count a struct's members and compare lists of member pointers with its
 * declaration. Every check is a static_assert, so a wrong answer stops the build and the test
 * bodies do nothing at run time. It also proves that the helpers work in constant expressions.
 */
#include "json/record_members.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tv::json {
namespace {

// Member types of the records these helpers serve: strings and optionals
// convert from many things, which must not change the count.
enum class Mode { A, B };
// Positions count from 0 in the order written here: mode 0, text 1, flag 2, note 3, count 4,
// choice 5. Moving or adding a member changes the expected results below.
struct Record {
  Mode mode = Mode::B;
  std::string text = "a text too long for the small-string buffer";
  bool flag = true;
  std::optional<std::string> note;
  std::uint64_t count = 7;
  std::optional<bool> choice;
};

TEST(RecordMembersTest, CountsTheMembersOfARecord) {
  static_assert(member_count<Record>() == 6);
  struct Empty {};
  static_assert(member_count<Empty>() == 0);
}

TEST(RecordMembersTest, EveryMemberOnceIsRequired) {
  static_assert(names_every_member<Record>(&Record::mode, &Record::text, &Record::flag, &Record::note,
                                           &Record::count, &Record::choice));
  static_assert(names_every_member<Record>(&Record::choice, &Record::text, &Record::flag, &Record::note,
                                           &Record::count, &Record::mode),
                "the order of the names does not matter");
  static_assert(!names_every_member<Record>(&Record::mode, &Record::text, &Record::flag, &Record::note,
                                            &Record::count),
                "a member left out");
  // Six pointers for six members, so comparing the counts alone would accept this list.
  static_assert(!names_every_member<Record>(&Record::mode, &Record::text, &Record::flag, &Record::note,
                                            &Record::count, &Record::count),
                "a member named twice in place of another");
}

TEST(RecordMembersTest, SortsMembersInTheirDeclarationOrder) {
  // The result holds places in the argument list, not member positions. Declared order is mode,
  // text, count, choice, which were passed at places 1, 3, 0 and 2.
  static_assert(declaration_order<Record>(&Record::count, &Record::mode, &Record::choice, &Record::text) ==
                std::array<std::size_t, 4>{1, 3, 0, 2});
  static_assert(declaration_order<Record>(&Record::mode, &Record::text, &Record::flag) ==
                std::array<std::size_t, 3>{0, 1, 2});
}

}  // namespace
}  // namespace tv::json
