// Display files with their page pauses, the More and Press-any-key prompts,
// and the casing of names, all reached through TextService.
#include <string>

#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/record/door_session.h"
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

// The pause prompts take one key by the session's settings (the keys
// allowed, the echo), as the door's own input left them, and without a line
// end after it: the prompt is the one input the no-line-end setting is for.
// The key stays in inputText, where the kit's interface gives it.
std::string oneKey(Door& call) {
  DoorSession& session = call.session;
  session.noLineEnd = false;
  return DoorInput(call, {.maxLength = -1,
                          .colour = 14,
                          .allowedKeys = std::string_view(session.allowedKeys),
                          .noEcho = session.noEcho,
                          .noLineEnd = true});
}

void morePrompt(Door& call) {
  DoorPrint(call, kMorePrompt, 0, 0, 14);
  std::string answer = upper(oneKey(call));
  if (answer != "Y" && answer != "N" && answer != "C") answer = "Y";
  call.session.inputText = answer;
  call.session.displayResult = answer;
  EraseLine(call);
}

void pressAnyKey(Door& call) {
  DoorPrint(call, kPressPrompt, 0, 0, 14);
  oneKey(call);
  EraseLine(call);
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
  dosfile::FileTable& files;
  int number;
  ~FileGuard() {
    if (number > 0) files.closeFile(number);
  }
};

bool stopKey(std::string_view key) {
  return key == " " || key == std::string_view(&kCtrlK, 1) || key == std::string_view(&kCtrlX, 1);
}

}  // namespace

void SetFailureHandler(Door& call, void (*handler)(dosfile::FileCode code)) {
  call.failureHandler = handler;
}

void ReportFailure(Door& call, dosfile::FileCode code) {
  if (void (*handler)(dosfile::FileCode) = call.failureHandler; handler != nullptr) {
    handler(code);
    return;
  }
  PrintCodes(
      call, "Program Error #" + IntegerText(dosfile::codeNumber(code)) + " Program aborting...", 1);
  DoorClose();
}

void ReportMissingFile(Door& call) {
  DoorPrint(call, "File not found - Please report to sysop!", 1, 1, 12);
}

void TextService(Door& call) {
  call.session.displayCommand = upper(call.session.displayCommand);
  std::string_view command = std::string_view(call.session.displayCommand).substr(0, 4);
  if (command == "MORE") {
    morePrompt(call);
  } else if (command == "PRES") {
    pressAnyKey(call);
  } else if (command == "NAME") {
    call.session.displayResult = nameCase(call.session.displayArgument);
  }
}

// A directory counts as there, and so does a name whose path does not exist
// (find-first's error 3): only "no file" and "no more files" say it is not.
int FileExists(Door& call, std::string_view name) {
  return call.files.entryPresent(name) ? -1 : 0;
}

void LocalKey(Door& call, int& got, std::string& key) {
  key.clear();
  got = call.console.readKey(key) && !key.empty() ? 1 : 0;
}

void DisplayFile(Door& call, std::string& name, float ansiChoice, float moreChoice,
                 float pauseChoice) {
  if (ansiChoice == 1 && CallerHasAnsi(call.session) && FileExists(call, name + "G.") != 0)
    name += "G.";
  if (FileExists(call, name) != -1) {
    ReportMissingFile(call);
  } else {
    const OpenedFile opened = call.system.OpenFile(name, "I", call.session.networkMode ? 1 : 0, 0,
                                                   call.session.networkMode);
    const int file = opened.number;
    if (opened.code != dosfile::FileCode::Ok) {
      ReportFailure(call, opened.code);
    } else if (file > 0) {
      FileGuard guard{call.files, file};
      int count = 0;
      bool stop = false;
      std::string modemKey;  // the last key read from the caller in this display
      // To a remote caller, lines without codes are sent together, up to
      // kBatchBytes, in one write: a key from the caller ends the batch at
      // the line it arrives in, the sysop's keys are looked at after each
      // batch, and the more prompt still comes after its line.
      std::string batch;
      auto batchable = [&](const std::string& line) {
        if (IsLocal(call.session) || line.find('@') != std::string::npos) return false;
        if (count < 0 || count + 1 == kLinesPerPage) return false;
        if (batch.size() + line.size() >= kBatchBytes || call.files.atEnd(file)) return false;
        int waiting = 0;
        ModemKeyCount(call, waiting);
        return waiting == 0;
      };
      while (!stop && !call.files.atEnd(file)) {
        std::string line;
        const dosfile::FileCode code = call.files.readLine(file, line);
        if (code != dosfile::FileCode::Ok) {
          if (!batch.empty()) PrintCodes(call, batch, 0);
          ReportFailure(call, code);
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
        PrintCodes(call, batch, 1);
        batch.clear();
        int waiting = 0;
        ModemKeyCount(call, waiting);
        int got = 0;
        std::string localKey;
        LocalKey(call, got, localKey);
        if (got == 1 || waiting > 0) {
          ModemGetKey(call, modemKey);
          if (stopKey(modemKey) || stopKey(localKey)) stop = true;
        }
        ++count;
        if (count == kLinesPerPage) {
          if (moreChoice == 0) {
            count = kLinesPerPage + 1;  // no prompt again in this display
          } else {
            call.session.displayCommand = "MORE";
            TextService(call);
            if (call.session.displayResult == "N") count = -1;
            if (call.session.displayResult == "C") count = kLinesPerPage + 1;
            if (call.session.displayResult == "Y") count = 0;
          }
        }
        if (count == -1) stop = true;
      }
    }
  }
  if (pauseChoice == 1) {
    call.session.displayCommand = "PRES";
    TextService(call);
  }
}
