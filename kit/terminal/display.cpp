// Display files with their page pauses, the More and Press-any-key prompts,
// and the casing of names, all reached through TextService.
#include <string>

#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/session/door_session.h"
#include "kit/terminal/terminal.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "sys/sys.h"

namespace {

constexpr std::string_view kMorePrompt = "More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ";
constexpr std::string_view kPressPrompt =
    "                         Press [@X0CANY KEY@X0E] to continue:";
constexpr int kLinesPerPage = 24;
constexpr std::size_t kBatchBytes = 4096;
constexpr char kCtrlK = 11;
constexpr char kCtrlX = 24;

bool isLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
char toUpper(char c) {
  return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
char toLower(char c) {
  return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toUpper(c);
  return out;
}

void morePrompt() {
  door().noLineEnd = 1;
  DoorPrint(kMorePrompt, 0, 0, 14);
  DoorInput("", 0, -1, 14);
  door().inputText = upper(door().inputText);
  if (door().inputText != "Y" && door().inputText != "N" && door().inputText != "C")
    door().inputText = "Y";
  door().displayResult = door().inputText;
  EraseLine();
}

void pressAnyKey() {
  door().noLineEnd = 1;
  DoorPrint(kPressPrompt, 0, 0, 14);
  DoorInput("", 0, -1, 14);
  EraseLine();
}

// First letter of each word in capitals, the rest in small letters; a word
// starts after a blank, "." or "'" (not after a hyphen).
std::string nameCase(std::string_view argument) {
  std::string v = TrimBoth(argument);
  if (v.empty()) return v;
  v[0] = toUpper(v[0]);
  const std::size_t length = v.size();
  for (std::size_t i = 1; i < length; ++i) {
    char c = v[i];
    if (c == '.' || c == '\'' || c == ' ') {
      if (i + 1 < length) v[i + 1] = toUpper(v[i + 1]);
      ++i;
    } else {
      v[i] = toLower(c);
    }
  }
  return v;
}

// Closes the display file however the display ends (a lost carrier or the
// inactivity limit unwinds through here).
struct FileGuard {
  int number;
  ~FileGuard() {
    if (number > 0) dosfile::closeFile(number);
  }
};

bool stopKey(std::string_view key) {
  return key == " " || key == std::string_view(&kCtrlK, 1) || key == std::string_view(&kCtrlX, 1);
}

}  // namespace

void SetFailureHandler(void (*handler)(int code)) {
  TheDoor().failureHandler = handler;
}

void ReportFailure(int code) {
  if (void (*handler)(int) = TheDoor().failureHandler; handler != nullptr) {
    handler(code);
    return;
  }
  PrintCodes("Program Error #" + IntegerText(code) + " Program aborting...", 1);
  DoorClose();
}

void ReportMissingFile() {
  DoorPrint("File not found - Please report to sysop!", 1, 1, 12);
}

void TextService() {
  door().displayCommand = upper(door().displayCommand);
  std::string_view command = std::string_view(door().displayCommand).substr(0, 4);
  if (command == "MORE") {
    morePrompt();
  } else if (command == "PRES") {
    pressAnyKey();
  } else if (command == "NAME") {
    door().displayResult = nameCase(door().displayArgument);
  }
}

// A directory counts as there, and so does a name whose path does not exist
// (find-first's error 3): only "no file" and "no more files" say it is not.
int FileExists(std::string_view name) {
  return dosfile::entryPresent(name) ? -1 : 0;
}

void LocalKey(int& got, std::string& key) {
  key.clear();
  got = console::readKey(key) && !key.empty() ? 1 : 0;
}

void DisplayFile(std::string& name, float ansiChoice, float moreChoice, float pauseChoice) {
  if (ansiChoice == 1 && CallerHasAnsi(door()) && FileExists(name + "G.") != 0) name += "G.";
  if (FileExists(name) != -1) {
    ReportMissingFile();
  } else {
    int failure = 0;
    int file =
        OpenFile(name, "I", door().networkMode == 1 ? 1 : 0, 0, failure, door().networkMode == 1);
    if (failure != 0) {
      ReportFailure(failure);
    } else if (file > 0) {
      FileGuard guard{file};
      int count = 0;
      bool stop = false;
      std::string modemKey;  // the last key read from the caller in this display
      // To a remote caller, lines without codes are sent together, up to
      // kBatchBytes, in one write: a key from the caller ends the batch at
      // the line it arrives in, the sysop's keys are looked at after each
      // batch, and the more prompt still comes after its line.
      std::string batch;
      auto batchable = [&](const std::string& line) {
        if (door().baudRate == 1 || line.find('@') != std::string::npos) return false;
        if (count < 0 || count + 1 == kLinesPerPage) return false;
        if (batch.size() + line.size() >= kBatchBytes || dosfile::atEnd(file)) return false;
        int waiting = 0;
        ModemKeyCount(waiting);
        return waiting == 0;
      };
      while (!stop && !dosfile::atEnd(file)) {
        std::string line;
        int code = dosfile::codeNumber(dosfile::readLine(file, line));
        if (code != 0) {
          if (!batch.empty()) PrintCodes(batch, 0);
          ReportFailure(code);
          break;
        }
        if (batchable(line)) {
          batch += line;
          batch += "\r\n";
          ++count;
          continue;
        }
        // The batch has no codes, so the line's own codes read as they
        // would alone.
        batch += line;
        PrintCodes(batch, 1);
        batch.clear();
        int waiting = 0;
        ModemKeyCount(waiting);
        int got = 0;
        std::string localKey;
        LocalKey(got, localKey);
        if (got == 1 || waiting > 0) {
          ModemGetKey(modemKey);
          if (stopKey(modemKey) || stopKey(localKey)) stop = true;
        }
        ++count;
        if (count == kLinesPerPage) {
          if (moreChoice == 0) {
            count = kLinesPerPage + 1;  // no prompt again in this display
          } else {
            door().displayCommand = "MORE";
            TextService();
            if (door().displayResult == "N") count = -1;
            if (door().displayResult == "C") count = kLinesPerPage + 1;
            if (door().displayResult == "Y") count = 0;
          }
        }
        if (count == -1) stop = true;
      }
    }
  }
  if (pauseChoice == 1) {
    door().displayCommand = "PRES";
    TextService();
  }
}
