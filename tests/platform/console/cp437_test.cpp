// Code page 437 as the sysop's terminal must draw it.
#include "platform/console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437, GlyphsOfThePc) {
  struct Case {
    // Kept as an int so that SCOPED_TRACE prints the byte as a number; a uint8_t would be streamed
    // as a raw character.
    int byte;
    char32_t unicode;
  };
  // Bytes below 32 are pinned to the PC's pictures and not to control characters: 7 is a bullet
  // and 27 a left arrow. Byte 0 gives the same blank as byte 32.
  constexpr Case kCases[] = {
      {0, U' '},        {1, U'\u263A'},   {2, U'\u263B'},   {3, U'\u2665'},   {7, U'\u2022'},
      {13, U'\u266A'},  {27, U'\u2190'},  {31, U'\u25BC'},  {32, U' '},       {65, U'A'},
      {126, U'~'},      {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {158, U'\u20A7'},
      {176, U'\u2591'}, {179, U'\u2502'}, {186, U'\u2551'}, {187, U'\u2557'}, {188, U'\u255D'},
      {196, U'\u2500'}, {197, U'\u253C'}, {200, U'\u255A'}, {201, U'\u2554'}, {205, U'\u2550'},
      {206, U'\u256C'}, {218, U'\u250C'}, {219, U'\u2588'}, {223, U'\u2580'}, {224, U'\u03B1'},
      {225, U'\u00DF'}, {227, U'\u03C0'}, {230, U'\u00B5'}, {241, U'\u00B1'}, {248, U'\u00B0'},
      {251, U'\u221A'}, {253, U'\u00B2'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(cp437::toUnicode(static_cast<std::uint8_t>(c.byte)), c.unicode);
  }
}

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shares its blank with byte 32; with 0 in the loop the insert for 32
  // would find a duplicate.
  for (int byte = 1; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char32_t c = cp437::toUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(seen.insert(c).second);
    // For the blank this settles the tie: fromUnicode must answer 32, not 0.
    EXPECT_EQ(cp437::fromUnicode(c), byte);
  }
  // -1 lies outside 0 to 255, so it cannot be mistaken for a byte.
  EXPECT_EQ(cp437::fromUnicode(U'\u20AC'), -1);  // the euro sign came later
}

TEST(Cp437, Utf8Bytes) {
  struct Case {
    int byte;
    std::string utf8;
  };
  // The rows cover one, two and three UTF-8 bytes. Byte 0 must come out as a space, since a NUL
  // would draw nothing.
  const Case kCases[] = {
      {'A', "A"}, {0, " "}, {201, "\xE2\x95\x94"}, {130, "\xC3\xA9"}, {3, "\xE2\x99\xA5"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.byte);
    std::string out;
    cp437::appendUtf8(out, static_cast<std::uint8_t>(c.byte));
    EXPECT_EQ(out, c.utf8);
  }
}

}  // namespace
