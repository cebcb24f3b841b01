// clepsyra-accounts' changes to an account while nodes are on.
#pragma once

#include <iosfwd>
#include <string>

#include "app/accounts/accounts_options.h"

namespace accounts {

// A sysop's change under the nodes' locks, journaled with node "sysop";
// --dry-run shows it without writing.
// files is the tool's table, clock the one that stamps the journal and runs its waits.
int RunChange(dosfile::FileTable& files, Clock& clock, const Options& options, std::ostream& out,
              std::ostream& err);

// Settles the calls that ended between their save and the board's files (a
// node killed, a crash) beside the account file, as a node's start-up does,
// and tells each on out. False with a message when there was something to
// settle and the file could not be opened or its header held; a damaged
// header is left for --check to name.
bool SettleUnfinished(dosfile::FileTable& files, Clock& clock, const std::string& file,
                      double headerWaitSeconds, std::ostream& out, std::string& error);

}  // namespace accounts
