// clepsyra-accounts and the journal Clepsyra.log: reading it and showing it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/accounts/accounts_options.h"
#include "app/journal.h"

namespace accounts {

// One journal line as read, with where it stands.
struct JournalLine {
  std::string file;
  long lineNumber = 0;
  bool readable = false;
  // Unreadable because a crash cut it short while it was written: it begins
  // as a line does. No save counted on it (a save's record is written only
  // once its line is whole on the disk).
  bool cut = false;
  std::string error;  // why not
  JournalEntry entry;
};

// The lines of a journal, in order; false with a message when the file
// cannot be read (a missing journal gives no lines and true).
bool ReadJournal(dosfile::FileTable& files, const std::string& path,
                 std::vector<JournalLine>& lines, std::string& error, bool* found = nullptr);

// Where a line stands, as messages name it: "FILE line N".
std::string LinePlace(const JournalLine& line);

// The journal as a table, filtered by name and date.
void PrintJournal(std::ostream& out, const std::vector<JournalLine>& lines, const Options& options);

}  // namespace accounts
