#include <iostream>
#include <string>
#include <vector>

#include "app/accounts/accounts_report.h"
#include "platform/clock.h"
#include "platform/files/file_table.h"

int main(int argc, char** argv) {
  // The tool's file table and clock; it runs no call, so it makes no door
  // (no serial driver, screen or console). Its waits have nothing to wake
  // them but their own length.
  dosfile::FileTable files;
  WakeRegistry wakes;
  SystemClock clock(wakes);
  std::vector<std::string> args(argv + 1, argv + argc);
  return accounts::RunAccounts(files, clock, args, std::cout, std::cerr);
}
