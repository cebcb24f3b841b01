// clepsyra-accounts: a read-only report of the shared account file for the
// sysop, safe while callers are on (the snapshot is read under the nodes'
// locks), its check, the journal's view, and the sysop's changes.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "app/accounts/accounts_options.h"
#include "app/accounts/accounts_snapshot.h"

namespace accounts {

// The accounts chosen by the filters, in the order asked for.
std::vector<Account> SelectAccounts(const Snapshot& snapshot, const Options& options);

// The report's table and its totals line; today is the clock's "MM-DD-YYYY".
// It fits 80 columns; wide gives every column its full size.
void PrintReport(std::ostream& out, const std::string& path, const Snapshot& snapshot,
                 const std::vector<Account>& selected, std::string_view today, bool wide = false);

// The whole tool: arguments after the program's name, the report on out, the
// failures on err; gives the exit code. It works through its own file table
// and clock: it runs no call, so it needs no door.
int RunAccounts(dosfile::FileTable& files, Clock& clock, const std::vector<std::string>& args,
                std::ostream& out, std::ostream& err);

}  // namespace accounts
