// clepsyra-accounts and the journal: reading it, showing it, and replaying it
// against the account file.
#include <sys/stat.h>

#include <map>
#include <ostream>

#include "app/accounts/accounts_report.h"
#include "platform/console/cp437.h"
#include "platform/files/dos_files.h"

namespace accounts {

namespace {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string padRight(std::string text, std::size_t width) {
  const std::size_t have = characters(text);
  if (have < width) text.append(width - have, ' ');
  return text;
}

std::string where(const JournalLine& line) {
  return line.file + " line " + std::to_string(line.lineNumber);
}

std::string quoted(const std::string& stored) {
  return "\"" + NameText(stored) + "\"";
}

// Decodes one UTF-8 character at text[i]; U+FFFD (never in code page 437)
// for a malformed one.
char32_t nextCharacter(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t c = lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c;
}

}  // namespace

bool Cp437Name(std::string_view utf8, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = nextCharacter(utf8, i);
    // Plain ASCII is itself; the control range's glyphs are not taken back
    // into control bytes, which no caller's name holds.
    const int byte = c < 0x80 ? static_cast<int>(c) : cp437::fromUnicode(c);
    if (byte < 0 || (c >= 0x80 && byte < 0x20)) return false;
    name += static_cast<char>(byte);
  }
  return true;
}

bool ReadJournal(const std::string& path, std::vector<JournalLine>& lines, std::string& error,
                 bool* found) {
  if (found != nullptr) *found = false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
  const int number = dosfile::lowestFreeFileNumber();
  if (const int code = dosfile::openFile(number, path, dosfile::OpenMode::Input, 0, false);
      code != dosfile::kOk) {
    error = "cannot open the journal " + path + " (error " + std::to_string(code) + ")";
    return false;
  }
  if (found != nullptr) *found = true;
  long lineNumber = 0;
  int code = dosfile::kOk;
  for (;;) {
    std::string text;
    code = dosfile::readLine(number, text);
    if (code != dosfile::kOk) break;
    JournalLine line;
    line.file = path;
    line.lineNumber = ++lineNumber;
    line.readable = ParseJournalLine(text, line.entry, line.error);
    lines.push_back(std::move(line));
  }
  dosfile::closeFile(number);
  if (code != dosfile::kInputPastEnd) {
    error = "cannot read the journal " + path + " (error " + std::to_string(code) + ")";
    return false;
  }
  return true;
}

std::vector<std::string> ReplayJournal(const Snapshot& snapshot,
                                       const std::vector<JournalLine>& lines) {
  std::vector<std::string> findings;
  struct Left {
    long balance;
    const JournalLine* line;
  };
  std::map<long, Left> left;  // by record: what the journal's last line left
  const long inFile = snapshot.recordsInFile;
  for (const JournalLine& line : lines) {
    if (!line.readable) {
      findings.push_back(where(line) + " cannot be read (" + line.error + ")");
      continue;
    }
    const JournalEntry& e = line.entry;
    if (e.record == 0) continue;  // a full file: nothing was written
    if (e.record < 2 || e.record > inFile) {
      findings.push_back(where(line) + " tells of record " + std::to_string(e.record) +
                         ", which the file does not hold");
      continue;
    }
    // The first line of a record starts its story: a journal started (or
    // moved away) after the account was made begins with its balance then.
    if (auto it = left.find(e.record); it != left.end() && it->second.balance != e.before)
      findings.push_back(where(line) + ": record " + std::to_string(e.record) + " " +
                         quoted(e.name) + " had " + std::to_string(e.before) +
                         " minutes before this change, but " + where(*it->second.line) +
                         " left it " + std::to_string(it->second.balance) +
                         ": a change the journal does not tell of");
    left[e.record] = Left{e.after, &line};
  }
  for (const Account& account : snapshot.accounts) {
    if (account.locked) continue;
    const long balance = static_cast<long>(account.record.count);
    const std::string what = "record " + std::to_string(account.number) + " " +
                             quoted(account.record.name) + ": balance " + std::to_string(balance);
    if (auto it = left.find(account.number); it != left.end()) {
      if (it->second.balance != balance)
        findings.push_back(what + ", but the journal's last line for it (" +
                           where(*it->second.line) + ") leaves " +
                           std::to_string(it->second.balance));
    } else if (balance != 0) {
      findings.push_back(what + ", but no line of the journal tells of it");
    }
  }
  return findings;
}

void PrintJournal(std::ostream& out, const std::vector<JournalLine>& lines,
                  const Options& options) {
  const std::string wanted = lowerAscii(options.nameContains);
  out << "Date        Time      Node   Record  " << padRight("Name", 30)
      << "  Before   After  Deposited  Withdrawn     Net  Outcome\n";
  long shown = 0;
  for (const JournalLine& line : lines) {
    if (!line.readable) continue;
    const JournalEntry& e = line.entry;
    if (!options.since.empty() && e.date < options.since) continue;
    const std::string name = NameText(e.name);
    if (!wanted.empty() && lowerAscii(name).find(wanted) == std::string::npos) continue;
    ++shown;
    out << e.date << "  " << e.time << "  " << padRight(e.node, 5) << "  "
        << padLeft(std::to_string(e.record), 6) << "  " << padRight(name, 30) << "  "
        << padLeft(std::to_string(e.before), 6) << "  " << padLeft(std::to_string(e.after), 6)
        << "  " << padLeft(std::to_string(e.deposited), 9) << "  "
        << padLeft(std::to_string(e.withdrawn), 9) << "  " << padLeft(std::to_string(e.net), 6)
        << "  " << e.outcome << "\n";
  }
  out << "\n" << shown << " of " << lines.size() << " journal lines shown\n";
}

}  // namespace accounts
