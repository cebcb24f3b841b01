// The journal's line: what a sysop and his scripts read back from it. A name
// with any bytes in it must stay inside its quotes, and every line read back
// must be the line that was written.
#include "app/journal.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

JournalEntry sample(std::string name) {
  return JournalEntry{"2027-01-15", "12:34:56",     "2", 5, 30, 40, 10, 0, -10,
                      "written",    std::move(name)};
}

TEST(JournalLine, HasItsFieldsInOrder) {
  EXPECT_EQ(FormatJournalLine(sample("John Smith")),
            "2027-01-15 12:34:56 node=2 record=5 before=30 after=40 deposited=10 withdrawn=0 "
            "net=-10 outcome=written name=\"John Smith\"");
  JournalEntry sysop = sample("A");
  sysop.node = "sysop";
  sysop.outcome = "taken-back";
  EXPECT_EQ(FormatJournalLine(sysop).substr(20, 11), "node=sysop ");
}

TEST(JournalLine, NamesWithAnyBytesStayOnTheirLineAndReadBack) {
  const struct {
    const char* what;
    std::string name;
    std::string quoted;
  } rows[] = {
      {"plain", "Bob", "\"Bob\""},
      {"blanks kept inside", " Bob  Jr", "\" Bob  Jr\""},
      {"line ends", "A\r\nB", "\"A\\x0D\\x0AB\""},
      {"quote and backslash", "say \"hi\" \\o/", "\"say \\x22hi\\x22 \\x5Co/\""},
      {"field lookalike", "x name=\"y\" outcome=full", "\"x name=\\x22y\\x22 outcome=full\""},
      {"tab, NUL, ESC, DEL", "\t\0\x1B\x7F"s, "\"\\x09\\x00\\x1B\\x7F\""},
      {"code page 437 letters", "M\x81ller \xE1", "\"M\\x81ller \\xE1\""},
      {"empty", "", "\"\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string line = FormatJournalLine(sample(row.name));
    EXPECT_EQ(line.substr(line.find(" name=") + 6), row.quoted);
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    JournalEntry back;
    std::string error;
    ASSERT_TRUE(ParseJournalLine(line, back, error)) << error;
    EXPECT_EQ(back.name, row.name);
    EXPECT_EQ(FormatJournalLine(back), line);
    ASSERT_TRUE(ParseJournalLine(line + "\r", back, error)) << "CR LF reads too";
  }
}

TEST(JournalLine, ALineOfAnotherShapeIsRefused) {
  const std::string good = FormatJournalLine(sample("A"));
  const struct {
    const char* what;
    std::string line;
  } rows[] = {
      {"empty", ""},
      {"date of the clock's shape", "01-15-2027" + good.substr(10)},
      {"a field missing",
       "2027-01-15 12:34:56 node=2 record=5 before=30 after=40 deposited=10 "
       "net=-10 outcome=written name=\"A\""},
      {"a number that is none",
       "2027-01-15 12:34:56 node=2 record=five before=30 after=40 "
       "deposited=10 withdrawn=0 net=-10 outcome=written name=\"A\""},
      {"name unquoted", good.substr(0, good.size() - 3) + "A"},
      {"name not closed", good.substr(0, good.size() - 1)},
      {"a bad escape", good.substr(0, good.size() - 2) + "\\xZZ\""},
      {"a raw quote inside", good.substr(0, good.size() - 1) + "\"x\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    JournalEntry entry;
    std::string error;
    EXPECT_FALSE(ParseJournalLine(row.line, entry, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(JournalLine, DateOfTheClock) {
  EXPECT_EQ(JournalDate("01-15-2027"), "2027-01-15");
  EXPECT_EQ(JournalDate("1-15-2027"), "1-15-2027");
}

}  // namespace
