#include "app/time_bank.h"
#include "kit/session/session.h"

int main(int argc, char** argv) {
  return RunDoor(argc, argv, TimeBankMain);
}
