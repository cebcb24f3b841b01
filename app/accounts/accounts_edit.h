// clepsyra-accounts' changes to an account while nodes are on.
#pragma once

#include <iosfwd>

#include "app/accounts/accounts_options.h"

namespace accounts {

// A sysop's change under the nodes' locks, journaled with node "sysop";
// --dry-run shows it without writing.
int RunChange(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace accounts
