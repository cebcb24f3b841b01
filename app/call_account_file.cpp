#include "app/call_account_file.h"

#include <string>

#include "kit/session/handback.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/signals.h"

namespace {

// What ends the wait for the header lock before its limit: a hang-up or an
// end signal (the door ends as for a lost carrier), and the caller's time
// running out. Nothing has been written then.
void endWaitIfCallIsOver(Door& call, Clock& clock) {
  if (signals::endRequested()) CarrierLost();
  int carrier = 1;
  CarrierCheck(call, carrier);
  if (carrier == 0) CarrierLost();
  const float minutes = MinutesLeft(call.session, clock);
  if (minutes <= 0) {
    TimeWarnings(call, minutes);
    DoorClose();
  }
}

}  // namespace

AccountFile CallAccountFile(Door& call, Clock& clock) {
  AccountFile file(call.files, clock);
  file.networkMode = call.session.networkMode;
  file.whileWaiting = [&call, &clock] { endWaitIfCallIsOver(call, clock); };
  file.tellSettled = [&call](const std::string& line) {
    LocalColor(call, 14, 0);
    LocalPrint(call, line, 1);
    LogForSysop(call, line);
  };
  file.recordIntent = [&call](float netChange, const std::string& account) {
    return RecordHandbackIntent(call, netChange, account);
  };
  return file;
}
