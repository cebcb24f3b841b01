#include <iostream>
#include <string>
#include <vector>

#include "app/accounts/accounts_report.h"
#include "kit/door/door.h"

int main(int argc, char** argv) {
  // The tool's file table, clock and locks, as the door's; it runs no call.
  Door run;
  std::vector<std::string> args(argv + 1, argv + argc);
  return accounts::RunAccounts(args, std::cout, std::cerr);
}
