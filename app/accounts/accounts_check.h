// What clepsyra-accounts --check finds wrong in a snapshot of the account
// file: the header by the rule a node applies before it writes, the file's
// shape, duplicate names, and the balances the journal does not explain.
#pragma once

#include <string>
#include <vector>

#include "app/accounts/accounts_snapshot.h"
#include "app/bank_logic.h"

namespace accounts {

// Every fault the door's CheckHeader finds in a header, in the order it
// finds them; empty for a sound one. Where the name is wrong, what the
// count would be judged beside a sound name follows (a RecordCount out of
// range, or a file too short for it).
std::vector<HeaderCheck> HeaderFaults(const AccountRecord& header, long fileLength);
// Whether the header's RecordCount is one a node would write behind: the
// records past it are not accounts then.
bool RecordCountInRange(const AccountRecord& header, long fileLength);

// The damage --check reports, one line each; none for a sound file.
std::vector<std::string> CheckSnapshot(const Snapshot& snapshot);

// The accounts whose balance the journal does not explain: a line whose
// balance before is not what the record's line before it left, a record
// whose balance is not what its last line left, a record with minutes and
// no line at all, and lines that cannot be read.
//
// A call settled after a crash is no fault: its save may have reached the
// account or not, and the settling's line (kept-after-crash,
// taken-back-after-crash) starts from either balance. A line a crash cut
// short is named in notes (when given), and the lines after it are read on.
std::vector<std::string> ReplayJournal(const Snapshot& snapshot,
                                       const std::vector<JournalLine>& lines,
                                       std::vector<std::string>* notes = nullptr);

}  // namespace accounts
