// clepsyra-accounts and the journal: reading it and showing it; --check
// replays it against the account file (accounts_check).
#include "app/accounts/accounts_journal.h"

#include <ostream>

#include "app/accounts/accounts_text.h"
#include "platform/files/dos_files.h"
#include "platform/files/file_status.h"

namespace accounts {

bool ReadJournal(dosfile::FileTable& files, const std::string& path,
                 std::vector<JournalLine>& lines, std::string& error, bool* found) {
  if (found != nullptr) *found = false;
  // Only a journal that is not there is none yet; one that cannot be looked
  // at is opened all the same, and its failure told.
  if (dosfile::pathStatus(files.syscalls(), path).kind == dosfile::PathKind::Missing) return true;
  const int number = files.lowestFreeFileNumber();
  if (const dosfile::FileCode code =
          files.openFile(number, path, dosfile::OpenMode::Input, 0, false);
      code != dosfile::FileCode::Ok) {
    error = "cannot open the journal " + path + dosfile::codeText(code);
    return false;
  }
  if (found != nullptr) *found = true;
  long lineNumber = 0;
  dosfile::FileCode code = dosfile::FileCode::Ok;
  for (;;) {
    std::string text;
    code = files.readLine(number, text);
    if (code != dosfile::FileCode::Ok) break;
    JournalLine line;
    line.file = path;
    line.lineNumber = ++lineNumber;
    line.readable = ParseJournalLine(text, line.entry, line.error);
    if (!line.readable) {
      JournalEntry start;
      std::string why;
      // A date, a time and a node: the start of a line, not another file's text.
      line.cut = text.size() < 200 &&
                 ParseJournalLine(text.substr(0, 20) +
                                      "node=x record=0 before=0 "
                                      "after=0 deposited=0 withdrawn=0 net=0 "
                                      "outcome=x name=\"\"",
                                  start, why) &&
                 text.substr(20, 5) == "node=";
    }
    lines.push_back(std::move(line));
  }
  files.closeFile(number);
  if (code != dosfile::FileCode::InputPastEnd) {
    error = "cannot read the journal " + path + dosfile::codeText(code);
    return false;
  }
  return true;
}

std::string LinePlace(const JournalLine& line) {
  return line.file + " line " + std::to_string(line.lineNumber);
}

void PrintJournal(std::ostream& out, const std::vector<JournalLine>& lines,
                  const Options& options) {
  const std::string wanted = LowerAscii(options.nameContains);
  // 80 columns unless asked wider: each line of the journal takes two, the
  // save and its name over the minutes it moved.
  if (options.wide) {
    out << "Date        Time      Node   Record  " << PadRight("Name", 30)
        << "  Before   After  Deposited  Withdrawn     Net  Outcome\n";
  } else {
    out << "Date       Time     Node  Record Name\n"
        << "           Before  After  Dep  Wdr    Net Outcome\n";
  }
  long shown = 0;
  for (const JournalLine& line : lines) {
    if (!line.readable) continue;
    const JournalEntry& e = line.entry;
    if (!options.since.empty() && e.date < options.since) continue;
    const std::string name = NameText(e.name);
    if (!wanted.empty() && LowerAscii(name).find(wanted) == std::string::npos) continue;
    ++shown;
    if (!options.wide) {
      out << e.date << " " << e.time << " " << PadRight(e.node, 5) << " "
          << PadLeft(std::to_string(e.record), 6) << " " << name << "\n"
          << std::string(11, ' ') << PadLeft(std::to_string(e.before), 6) << " "
          << PadLeft(std::to_string(e.after), 6) << " " << PadLeft(std::to_string(e.deposited), 4)
          << " " << PadLeft(std::to_string(e.withdrawn), 4) << " "
          << PadLeft(std::to_string(e.net), 6) << " " << e.outcome << "\n";
      continue;
    }
    out << e.date << "  " << e.time << "  " << PadRight(e.node, 5) << "  "
        << PadLeft(std::to_string(e.record), 6) << "  " << PadRight(name, 30) << "  "
        << PadLeft(std::to_string(e.before), 6) << "  " << PadLeft(std::to_string(e.after), 6)
        << "  " << PadLeft(std::to_string(e.deposited), 9) << "  "
        << PadLeft(std::to_string(e.withdrawn), 9) << "  " << PadLeft(std::to_string(e.net), 6)
        << "  " << e.outcome << "\n";
  }
  out << "\n" << shown << " of " << lines.size() << " journal lines shown\n";
}

}  // namespace accounts
