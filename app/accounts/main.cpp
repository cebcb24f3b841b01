#include <iostream>
#include <string>
#include <vector>

#include "app/accounts/accounts_report.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return accounts::RunAccounts(args, std::cout, std::cerr);
}
