// WWIV's user.lst: the file work of the channel, under WWIV's own
// whole-file flock, held only for one read or one read and write as WWIV
// holds it.
#include <string>

#include "kit/door/door.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/wwiv_user.h"
#include "platform/files/dos_files.h"
#include "platform/signals.h"

namespace wwiv {

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

Problem WwivTimeChannel::prepare(const DoorSession& session) {
  prepared_ = false;
  trouble_ = Trouble::Files;
  file_.close();
  callerName_ = session.userName;

  // DOOR.SYS says where the record is; for any other kind WWIV's own
  // chain.txt, which it writes beside every drop file, says so.
  const bool doorSys = DropKindIs(session.dropFileKind, DropKind::DoorSys);
  const std::string source =
      doorSys ? session.dropFilePath : directoryOf(session.dropFilePath) + "chain.txt";
  std::string bytes;
  if (const dosfile::FileCode code =
          dosfile::readWholeFile(files_->syscalls(), files_->resolveDosPath(source), bytes);
      code != dosfile::FileCode::Ok) {
    return "WWIV: " + source + " could not be read" + codeText(code);
  }
  const Problem problem =
      doorSys ? PlaceFromDoorSys(bytes, place_) : PlaceFromChainTxt(bytes, place_);
  if (!problem.empty()) return "WWIV: " + problem;
  const long dropFileUser = static_cast<long>(session.userRecordNumber);
  if (!doorSys && dropFileUser != 0 && dropFileUser != place_.userNumber) {
    trouble_ = Trouble::NotTheCaller;
    return "WWIV: " + source + " is for user " + std::to_string(place_.userNumber) +
           ", the drop file for user " + std::to_string(dropFileUser);
  }

  path_ = files_->resolveDosPath(UserListPath(place_.dataDir));
  if (const dosfile::FileCode code = file_.open(path_); code != dosfile::FileCode::Ok) {
    return "WWIV: " + path_ + " could not be opened for writing" + codeText(code);
  }
  RecordEdit edit;
  if (Problem checked = lockAndPlan(0, edit); !checked.empty()) {
    file_.close();
    return checked;
  }
  prepared_ = true;
  trouble_ = Trouble::None;
  return {};
}

Problem WwivTimeChannel::checkAtStart(const DoorSession& session) {
  lockTimedOut_ = false;
  Problem problem = prepare(session);
  prepared_ = false;
  file_.close();
  if (lockTimedOut_) return {};
  return problem;
}

Problem WwivTimeChannel::commit(float netMinutes,
                                const std::function<Problem(const RecordEdit&)>& beforeWrite) {
  trouble_ = Trouble::Files;
  if (!prepared_) return "WWIV: user.lst was not checked before the account was saved";
  const long seconds = SecondsOf(netMinutes);
  if (seconds == 0) {
    prepared_ = false;
    file_.close();
    return {};
  }
  RecordEdit edit;
  Problem problem = lockAndPlan(seconds, edit);
  if (problem.empty() && beforeWrite) problem = beforeWrite(edit);
  if (problem.empty()) {
    dosfile::FileCode code = file_.writeAt(edit.offset, edit.bytes);
    // A write the disk then loses would leave the account saved and the
    // minutes unmoved; failing here lets the account change be taken back.
    if (code == dosfile::FileCode::Ok) code = file_.sync();
    if (code != dosfile::FileCode::Ok) {
      problem = "WWIV: " + path_ + " could not be written" + codeText(code);
    }
  }
  const dosfile::FileCode unlocked = file_.unlock();
  if (problem.empty() && unlocked != dosfile::FileCode::Ok) {
    problem = "WWIV: " + path_ + " could not be unlocked" + codeText(unlocked);
  }
  prepared_ = false;
  file_.close();
  if (problem.empty()) trouble_ = Trouble::None;
  return problem;
}

Problem WwivTimeChannel::lockAndPlan(long seconds, RecordEdit& edit) {
  // An end signal during the wait ends it; one that came before (the caller
  // hung up after quitting) does not, or his saved minutes would never move.
  const bool endBefore = signals::endRequested();
  const dosfile::FileCode locked = file_.lockExclusive(
      kLockTries, kLockPauseMs, [endBefore] { return !endBefore && signals::endRequested(); });
  if (locked != dosfile::FileCode::Ok) {
    lockTimedOut_ = true;
    trouble_ = locked == dosfile::FileCode::PermissionDenied ? Trouble::Busy : Trouble::Files;
    return "WWIV: " + path_ + " could not be locked" + codeText(locked);
  }
  long length = 0;
  std::string record;
  dosfile::FileCode code = file_.length(length);
  const long offset = place_.userNumber * static_cast<long>(kRecordLength);
  if (code == dosfile::FileCode::Ok && length >= offset + static_cast<long>(kRecordLength)) {
    code = file_.readAt(offset, kRecordLength, record);
  }
  Problem problem;
  if (code != dosfile::FileCode::Ok) {
    problem = "WWIV: " + path_ + " could not be read" + codeText(code);
  } else {
    problem = PlanExtraTime(length, record, place_.userNumber, callerName_, seconds, edit);
    // A record that is missing or another's is not this caller's; one whose
    // extratime cannot take the change is the board's file at fault.
    if (!problem.empty() && problem.find("extratime") == std::string::npos)
      trouble_ = Trouble::NotTheCaller;
    if (!problem.empty()) problem = "WWIV: " + path_ + " " + problem;
  }
  // A check alone gives the lock back at once; a planned write keeps it.
  if (seconds == 0 || !problem.empty()) file_.unlock();
  return problem;
}

}  // namespace wwiv
