// Macro values, the name casing, the More and Press-any-key prompts and
// display files with their pauses and abort keys.
#include <gtest/gtest.h>

#include "kit/door/door.h"
#include "terminal_fixture.h"

namespace {

using MacroTest = TerminalTest;

TEST_F(MacroTest, ValuesOfTheCallersRecordAndTheClock) {
  door().securityLevel = 10;
  door().city = "Boston";
  door().bytesLeftToday = 1535;
  door().sessionEndMinute = 12 * 60 + 30;
  door().nodeNumber = 3;
  door().downloadCount = 4;
  door().timesOn = -2;
  door().boardName = "The Board";
  door().lastTimeOn = "09:15";
  struct Case {
    const char* span;
    std::string value;
  } cases[] = {
      {"@SECURITY@", " 10"},
      {"@CITY@", "Boston" + std::string(18, ' ')},
      {"@KBLEFT@", " 1"},
      {"@BYTESLEFT@", " 1535"},
      {"@MINLEFT@", " 30"},
      {"@TIMELEFT@", " 30"},
      {"@NODE@", " 3"},
      {"@DLFILES@", " 4"},
      {"@NUMTIMESON@", "-2"},
      {"@USER@", "JOHN SMITH"},
      {"@FIRST@", "John"},
      {"@FIRSTU@", "JOHN"},
      {"@BOARDNAME@", "The Board"},
      {"@LASTTIMEON@", "09:15"},
      {"@HOMEPHONE@", std::string(13, '\0')},  // never filled by a reader
      {"@SYSDATE@", "01-15-2027"},
      {"@SYSTIME@", "12:00"},
      {"@BEEP@", ""},
      {"@security@", ""},
      {"@NOSUCH@", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    EXPECT_EQ(ExpandMacro(c.span), c.value);
  }
  door().bytesLeftToday = 0;
  EXPECT_EQ(ExpandMacro("@KBLEFT@"), " 0");
}

TEST_F(MacroTest, BlankBeforeAMacroShowsAsTwoBlanks) {
  door().securityLevel = 10;
  EmitText("Level @SECURITY@.");
  EXPECT_EQ(row(1), "Level  10.");
}

TEST_F(MacroTest, WaitMacroPausesInTheMiddleOfTheLine) {
  console::pushKeys("x");
  EmitText("before@WAIT@after");
  // The prompt erases its whole line back to column 1, the text before it too.
  EXPECT_EQ(row(1), "after");
  std::string key;
  EXPECT_FALSE(console::readKey(key));  // the prompt took the key
}

using NameTest = TerminalTest;

TEST_F(NameTest, WritesNamesWithCapitals) {
  struct Case {
    const char* given;
    const char* result;
  } cases[] = {
      {"JOHN SMITH", "John Smith"}, {"o'neil", "O'Neil"},
      {"mary-ann", "Mary-ann"},     {"J.R.", "J.R."},
      {"  ann  ", "Ann"},           {"", ""},
      {"mc donald", "Mc Donald"},   {"1st", "1st"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    door().displayCommand = "name";
    door().displayArgument = c.given;
    TextService();
    EXPECT_EQ(door().displayResult, c.result);
    EXPECT_EQ(door().displayCommand, "NAME");
  }
}

TEST_F(NameTest, MoreAnswers) {
  struct Case {
    const char* key;
    const char* answer;
  } cases[] = {{"n", "N"}, {"N", "N"}, {"c", "C"}, {"y", "Y"}, {"\r", "Y"}, {"x", "Y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WinClear(1);
    console::pushKeys(c.key);
    door().displayCommand = "MORE";
    TextService();
    EXPECT_EQ(door().displayResult, c.answer);
    EXPECT_EQ(door().inputText, c.answer);
    EXPECT_EQ(row(1), "");  // the prompt erased itself
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    EXPECT_EQ(door().noLineEnd, false);
  }
}

TEST_F(NameTest, PressAnyKeyIgnoresKeysOutsideTheAllowedOnes) {
  door().allowedKeys = "q";
  console::pushKeys("zq");
  door().displayCommand = "PRES";
  TextService();
  EXPECT_EQ(door().inputText, "q");
  EXPECT_EQ(row(1), "");
}

class DisplayFileTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    enterScratch();
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    writeFile("thirty", text);
  }
  // Keys typed only once the display waits (a key typed earlier would be
  // read and dropped between lines): one answer at each wait.
  void answerPrompts(std::string answers) {
    auto left = std::make_shared<std::string>(std::move(answers));
    clock.onIdle = [left] {
      if (left->empty()) return;
      console::pushKeys(left->substr(0, 1));
      left->erase(0, 1);
    };
  }
};

TEST_F(DisplayFileTest, ThirtyLinesPauseOnceAfterLine24) {
  struct Case {
    const char* answer;
    const char* lastLine;
  } cases[] = {{"N", "line 24"}, {"C", "line 30"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WinClear(1);
    answerPrompts(c.answer);
    std::string name = "thirty";
    DisplayFile(name, 0, 1, 0);
    std::string area = callerArea();
    EXPECT_NE(area.find(std::string(c.lastLine) + "\n"), std::string::npos);
    if (std::string(c.answer) == "N") {
      EXPECT_EQ(area.find("line 25"), std::string::npos);
    }
    EXPECT_EQ(count(area, "More"), 0);  // the prompt erased itself
    EXPECT_EQ(clock.idleCalls, 1);      // one pause, answered at once
    clock.idleCalls = 0;
  }
}

TEST_F(DisplayFileTest, YesPausesAgainAfterAnother24Lines) {
  std::string text;
  for (int i = 1; i <= 50; ++i) text += "row " + std::to_string(i) + "\r\n";
  writeFile("fifty", text);
  answerPrompts("yn");
  std::string name = "fifty";
  DisplayFile(name, 0, 1, 0);
  EXPECT_NE(callerArea().find("row 48\n"), std::string::npos);
  EXPECT_EQ(callerArea().find("row 49"), std::string::npos);
}

TEST_F(DisplayFileTest, WithoutMoreNoPause) {
  std::string name = "thirty";
  DisplayFile(name, 0, 0, 0);
  EXPECT_NE(callerArea().find("line 30\n"), std::string::npos);
  EXPECT_EQ(clock.idleCalls, 0);  // never waited for a key
}

TEST_F(DisplayFileTest, AbortKeysOnTheLocalKeyboardEndAfterTheCurrentLine) {
  for (const char* key : {" ", "\x0b", "\x18"}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    WinClear(1);
    console::pushKeys(key);
    std::string name = "thirty";
    DisplayFile(name, 0, 1, 0);
    EXPECT_EQ(row(1), "line 1");
    EXPECT_EQ(row(2), "");
  }
}

TEST_F(DisplayFileTest, OtherKeysAreReadAndDropped) {
  console::pushKeys("a");
  std::string name = "thirty";
  DisplayFile(name, 0, 0, 0);
  EXPECT_NE(callerArea().find("line 30\n"), std::string::npos);
  std::string key;
  EXPECT_FALSE(console::readKey(key));
}

TEST_F(DisplayFileTest, AnsiVersionOnlyForAnsiCallers) {
  writeFile("pic", "plain\r\n");
  writeFile("picG", "graphic\r\n");
  for (Graphics ansi : {Graphics::Ansi, Graphics::Avt, Graphics::None}) {
    SCOPED_TRACE(static_cast<int>(ansi));
    WinClear(1);
    door().ansiGraphics = ansi;
    std::string name = "pic";
    DisplayFile(name, 1, 0, 0);
    EXPECT_EQ(row(1), ansi != Graphics::None ? "graphic" : "plain");
    EXPECT_EQ(name, ansi != Graphics::None ? "picG." : "pic");
  }
}

TEST_F(DisplayFileTest, MissingFileReportsAndStillPauses) {
  console::pushKeys("k");
  std::string name = "nothere";
  DisplayFile(name, 1, 1, 1);
  EXPECT_EQ(row(1), "File not found - Please report to sysop!");
  EXPECT_EQ(attr(1, 1), 0x0C);
  EXPECT_EQ(row(2), "");  // the Press-any-key prompt came and erased itself
  std::string key;
  EXPECT_FALSE(console::readKey(key));
}

dosfile::FileCode lastFailure = dosfile::FileCode::Ok;

TEST_F(DisplayFileTest, AFileThatCannotBeReadGoesToTheFailureHandler) {
  std::filesystem::create_directory("adir");  // present, but no text to read
  std::string name = "adir";
  EXPECT_THROW(DisplayFile(name, 0, 0, 0), DoorExit);
  EXPECT_NE(callerArea().find("Program Error # 75 Program aborting..."), std::string::npos);

  // A handler that lets the code pass: the display ends, its pause still comes.
  SetFailureHandler([](dosfile::FileCode code) { lastFailure = code; });
  console::pushKeys("k");
  DisplayFile(name, 0, 0, 1);
  SetFailureHandler(nullptr);
  EXPECT_EQ(lastFailure, dosfile::FileCode::PathFileAccess);
  std::string key;
  EXPECT_FALSE(console::readKey(key));
}

TEST_F(DisplayFileTest, LastLineWithoutAnEndAndColourCodes) {
  writeFile("codes", "@X0Ehi @USER@\r\nlast");
  std::string name = "codes";
  DisplayFile(name, 0, 0, 0);
  EXPECT_EQ(row(1), "hi JOHN SMITH");
  EXPECT_EQ(attr(1, 1), 0x0E);
  EXPECT_EQ(row(2), "last");
}

}  // namespace
