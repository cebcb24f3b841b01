// The account file "Clepsyra.dat" as the door finds it on disk, damaged or
// not: the lookup of a caller, then the save of his account. A damaged header
// ends the session through the failure handler before anything is written;
// otherwise the save writes exactly one record (and the header when it
// appends), and the next lookup finds the caller with the balance just saved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/account_file.h"
#include "app/bank_logic.h"
#include "app/call_account_file.h"
#include "fuzz/fuzz_support.h"
#include "kit/door/door.h"
#include "kit/session/session.h"
#include "platform/clock.h"
#include "platform/files/dos_files.h"

namespace {

using fuzzsupport::require;

struct SessionEnded {
  std::string line;
};

std::string fileBytes() {
  std::ifstream in(fuzzsupport::scratchDirectory() + "/Clepsyra.dat", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setClock(&fuzzsupport::freshClock(fuzzsupport::freshDoor()));
  FuzzedDataProvider input(data, size);
  std::string name = input.ConsumeRandomLengthString(40).substr(0, 30);
  const bool locking = input.ConsumeBool();
  const bool present = input.ConsumeBool();
  const float balance = static_cast<float>(input.ConsumeIntegralInRange<int>(1, 999));
  const std::string before = input.ConsumeRemainingBytesAsString();
  fuzzsupport::scratchDirectory();
  if (present) {
    fuzzsupport::writeScratchFile("Clepsyra.dat", before);
  } else {
    dosfile::removeFile("Clepsyra.dat");
  }
  // Each run journals one save; the journal of the last run is no input.
  dosfile::removeFile("Clepsyra.log");
  dosfile::setShareRetry(0, 0);

  FailureHandler failures([](std::string_view line) { throw SessionEnded{std::string(line)}; });
  AccountFile file = CallAccountFile(TheDoor(), theClock());
  file.lockingOn = locking;
  try {
    OpenAccountFile(file, name, failures);
  } catch (const SessionEnded& ended) {
    dosfile::closeAllFiles();
    require(fileBytes() == before, "a session ended at the lookup changes nothing");
    return 0;
  }
  require(file.recordCount >= 1 && file.recordCount <= kMaxRecordCount,
          "the lookup's RecordCount is 1 to 32767");
  require(file.accountNumber == 0 ||
              (file.accountNumber >= 2 && file.accountNumber <= file.recordCount),
          "the caller's record is one of the counted records");

  AccountRecord account = file.record;
  account.name = name;
  account.count = balance;
  SaveOutcome outcome;
  try {
    // The call moved the minutes between the balance found and the one fuzzed.
    const float start = file.record.count;
    const CallChange change =
        balance >= start ? CallChange{balance - start, 0} : CallChange{0, start - balance};
    outcome = SaveAccount(file, account, change, failures);
    CloseAccountFile(file, failures);
  } catch (const SessionEnded& ended) {
    dosfile::closeAllFiles();
    require(false, "a sound file is saved without a failure");
    return 0;
  }
  if (outcome == SaveOutcome::FileFull) return 0;

  // The saved record is where the save says, and a new lookup finds it.
  const std::string after = fileBytes();
  const long slot = file.accountNumber;
  require(static_cast<long>(after.size()) >= slot * kRecordLength,
          "the saved record is in the file");
  require(after.compare(static_cast<std::size_t>((slot - 1) * kRecordLength), kRecordLength,
                        file.lastSave.bytesWritten) == 0,
          "the saved record is the one the save tells of");
  require(DecodeAccountRecord(file.lastSave.bytesWritten).count == balance &&
              TrimTrailingBlanks(DecodeAccountRecord(file.lastSave.bytesWritten).name) ==
                  TrimTrailingBlanks(name),
          "the saved record holds the caller's name and balance");
  AccountFile again = CallAccountFile(TheDoor(), theClock());
  again.lockingOn = locking;
  try {
    OpenAccountFile(again, name, failures);
    CloseAccountFile(again, failures);
  } catch (const SessionEnded& ended) {
    dosfile::closeAllFiles();
    require(false, "a file the door just saved is sound");
    return 0;
  }
  if (std::getenv("FUZZ_TRACE") != nullptr) {
    std::fprintf(stderr, "name [%s] (%zu), file %zu -> %zu bytes, saved at %ld, found at %ld\n",
                 name.c_str(), name.size(), before.size(), after.size(), slot, again.accountNumber);
  }
  if (!name.empty() && name.back() == ' ') {
    require(again.accountNumber == slot, "a name ending in a blank is found again");
  }
  require(again.accountNumber == slot, "the next lookup finds the record just saved");
  require(again.record.count == balance, "the next lookup reads the balance just saved");
  return 0;
}
