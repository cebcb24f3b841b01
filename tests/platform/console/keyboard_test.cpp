// The keyboard decoder: the sequences of each terminal a sysop may use, fed
// whole and split at every boundary, give the PC's keys; ESC alone becomes
// the ESC key only after a silence.
#include "platform/console/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the two-byte form of an extended key, a NUL and then the scan code: extended(59) is NUL
// and ';'. The NUL is made with a count because a plain "\0" literal would convert to an empty
// string.
std::string extended(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

// Takes out the keys that are ready and stops when nextKey says there are none. It passes no time
// to the decoder, so bytes held back for an unfinished sequence stay there.
std::vector<std::string> drain(keyboard::KeyDecoder& decoder) {
  std::vector<std::string> keys;
  std::string key;
  while (decoder.nextKey(key)) keys.push_back(key);
  return keys;
}

struct SequenceCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string bytes;
  std::string key;
};

// Different terminals send different bytes for one key, so several rows share a scan code. AltA,
// Alt1 and Alt0 are written as two joined literals because a hex escape swallows the hex digits
// that follow it: "\x1ba" would be one escape and not ESC and 'a'.
const std::vector<SequenceCase> kSequences = {
    {"XtermF1", "\x1bOP", extended(59)},
    {"XtermF4", "\x1bOS", extended(62)},
    {"XtermF5", "\x1b[15~", extended(63)},
    {"XtermF6", "\x1b[17~", extended(64)},
    {"XtermF8", "\x1b[19~", extended(66)},
    {"XtermF10", "\x1b[21~", extended(68)},
    {"Vt220F1", "\x1b[11~", extended(59)},
    {"Vt220F2", "\x1b[12~", extended(60)},
    {"Vt220F3", "\x1b[13~", extended(61)},
    {"RxvtF4", "\x1b[14~", extended(62)},
    {"LinuxConsoleF1", "\x1b[[A", extended(59)},
    {"LinuxConsoleF3", "\x1b[[C", extended(61)},
    {"LinuxConsoleF5", "\x1b[[E", extended(63)},
    {"LinuxConsoleF9", "\x1b[20~", extended(67)},
    {"XtermUp", "\x1b[A", extended(72)},
    {"XtermDown", "\x1b[B", extended(80)},
    {"XtermRight", "\x1b[C", extended(77)},
    {"XtermLeft", "\x1b[D", extended(75)},
    {"ApplicationModeUp", "\x1bOA", extended(72)},
    {"ApplicationModeLeft", "\x1bOD", extended(75)},
    {"XtermHome", "\x1b[H", extended(71)},
    {"XtermEnd", "\x1b[F", extended(79)},
    {"XtermApplicationHome", "\x1bOH", extended(71)},
    {"XtermApplicationEnd", "\x1bOF", extended(79)},
    {"TmuxHome", "\x1b[1~", extended(71)},
    {"ScreenEnd", "\x1b[4~", extended(79)},
    {"RxvtHome", "\x1b[7~", extended(71)},
    {"RxvtEnd", "\x1b[8~", extended(79)},
    {"Insert", "\x1b[2~", extended(82)},
    {"Delete", "\x1b[3~", extended(83)},
    {"PageUp", "\x1b[5~", extended(73)},
    {"PageDown", "\x1b[6~", extended(81)},
    {"AltN", "\x1bn", extended(49)},
    {"AltX", "\x1bx", extended(45)},
    {"AltShiftX", "\x1bX", extended(45)},
    {"AltA",
     "\x1b"
     "a",
     extended(30)},
    {"AltQ", "\x1bq", extended(16)},
    {"AltZ", "\x1bz", extended(44)},
    {"AltM", "\x1bm", extended(50)},
    {"AltP", "\x1bp", extended(25)},
    {"AltL", "\x1bl", extended(38)},
    {"Alt1",
     "\x1b"
     "1",
     extended(120)},
    {"Alt0",
     "\x1b"
     "0",
     extended(129)},
    {"EnterAsCr", "\r", "\r"},
    {"EnterAsLf", "\n", "\r"},
    {"Delete127IsBackspace", "\x7f", "\b"},
    {"BackspaceIsBackspace", "\b", "\b"},
    {"Letter", "q", "q"},
    {"ControlC", "\x03", "\x03"},
    {"Utf8InCodePage437", "\xc3\xa9", "\x82"},
    {"Utf8BoxDrawing", "\xe2\x95\x94", "\xc9"},
};

class KeySequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequence, WholeAndSplitGiveOneKey) {
  const SequenceCase& c = GetParam();
  {
    keyboard::KeyDecoder decoder;
    decoder.feed(c.bytes, 10.0);
    EXPECT_EQ(drain(decoder), std::vector<std::string>{c.key});
    // Nothing may be left pending after a complete key, or a later expire could produce a second
    // one from the remains.
    EXPECT_FALSE(decoder.waiting());
  }
  // Tries each inner boundary, so "\x1b[15~" is cut at 1, 2, 3 and 4. One-byte keys skip the loop.
  // The UTF-8 rows are cut inside a character, so the decoder has to hold half a character as well
  // as half an escape sequence.
  for (std::size_t split = 1; split < c.bytes.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    keyboard::KeyDecoder decoder;
    decoder.feed(c.bytes.substr(0, split), 10.0);
    decoder.expire(10.01);  // a short gap inside a sequence is no silence
    // A key here would be a wrong early guess, such as Alt-O for the first two bytes of F1 sent as
    // ESC O P.
    EXPECT_TRUE(drain(decoder).empty());
    decoder.feed(c.bytes.substr(split), 10.02);
    EXPECT_EQ(drain(decoder), std::vector<std::string>{c.key});
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeySequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

struct StreamCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, StreamsOfKeys) {
  // The rows fix how much is thrown away. An unknown but well-formed sequence goes with its final
  // byte, while a byte that breaks a sequence or a UTF-8 character survives as a key: "\xc3zq"
  // loses only the 0xC3, and "\x1b[12\rx" still gives Enter. The NUL row needs its explicit length
  // of 3, or the string would end after 'a'.
  const StreamCase kCases[] = {
      {"several keys in one read", "ab\x1bOPc\x1b[B", {"a", "b", extended(59), "c", extended(80)}},
      {"a modified arrow is dropped whole", "\x1b[1;5Ax", {"x"}},
      {"an unknown SS3 key is dropped", "\x1bOzy", {"y"}},
      {"a mouse report is dropped whole", "\x1b[<0;10;5Mk", {"k"}},
      {"ESC then ESC gives the first at once", "\x1b\x1b[A", {"\x1b", extended(72)}},
      {"ESC then a blank is ESC and the blank", "\x1b ", {"\x1b", " "}},
      {"ESC then Enter", "\x1b\r", {"\x1b", "\r"}},
      {"a NUL from the terminal is no key", std::string("a\0b", 3), {"a", "b"}},
      {"a character outside code page 437 is dropped", "\xe2\x82\xacz", {"z"}},
      {"a broken UTF-8 character is dropped", "\xc3zq", {"z", "q"}},
      {"a control byte ends an unfinished sequence", "\x1b[12\rx", {"\r", "x"}},
  };
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.name);
    keyboard::KeyDecoder decoder;
    // All bytes carry one time, so no silence can split them and the bytes alone decide the keys.
    decoder.feed(c.bytes, 5.0);
    EXPECT_EQ(drain(decoder), c.keys);
  }
}

TEST(KeyDecoder, LoneEscapeAfterTheTimeout) {
  keyboard::KeyDecoder decoder;
  decoder.feed("\x1b", 1.0);
  decoder.expire(1.0 + keyboard::kEscapeTimeout / 2);
  EXPECT_TRUE(drain(decoder).empty());
  // waiting() tells the caller that an ESC is held and that expire has to be called again later.
  EXPECT_TRUE(decoder.waiting());
  // A millisecond past the limit, so the test does not hang on how the exact boundary is rounded.
  decoder.expire(1.0 + keyboard::kEscapeTimeout + 0.001);
  EXPECT_EQ(drain(decoder), std::vector<std::string>{"\x1b"});
  EXPECT_FALSE(decoder.waiting());
}

TEST(KeyDecoder, SilenceInsideASequenceSplitsIt) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    std::vector<std::string> keys;
  };
  // After a silence the held bytes become keys of their own. ESC O is a complete Alt-O, scan code
  // 24, but ESC [ is no Alt key, so it comes out as ESC and '['.
  const Case kCases[] = {
      {"ESC, then [A later", "\x1b", "[A", {"\x1b", "[", "A"}},
      {"ESC O, then P later: Alt-O and P", "\x1bO", "P", {extended(24), "P"}},
      {"ESC [, then A later", "\x1b[", "A", {"\x1b", "[", "A"}},
      {"half a sequence", "\x1b[1", "5~", {"\x1b", "[", "1", "5", "~"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    keyboard::KeyDecoder decoder;
    decoder.feed(c.first, 2.0);
    // There is no expire between the two feeds: feed itself must compare the times and settle the
    // old bytes before it takes the new ones. Otherwise ESC and a late "[A" would join into an Up
    // key.
    decoder.feed(c.second, 2.0 + keyboard::kEscapeTimeout + 0.01);
    EXPECT_EQ(drain(decoder), c.keys);
  }
}

TEST(KeyDecoder, EveryLetterHasItsScanCode) {
  // Lower case, in the same order as the codes below, so one index pairs a letter with its scan
  // code.
  const std::string letters = "qwertyuiopasdfghjklzxcvbnm";
  // The PC keyboard's rows: Q-P 16-25, A-L 30-38, Z-M 44-50.
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    SCOPED_TRACE(std::string(1, letters[i]));
    EXPECT_EQ(keyboard::altScanCode(letters[i]), codes[i]);
  }
  // 0 is the answer for a character that altScanCode has no code for.
  EXPECT_EQ(keyboard::altScanCode('-'), 0);
}

}  // namespace
