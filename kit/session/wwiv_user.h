// WWIV 5 reads no drop file back, but it reads the caller's own record in
// DATADIR/user.lst again as soon as a door ends, and its time left adds the
// record's extratime (seconds) to the call's and the day's limit. The door
// hands the caller's net change back there: it adds exactly that many
// seconds to extratime and touches no other byte of the file.
//
// The pure half (where the record is, whether it is the caller's, the new
// bytes) works on bytes; WwivTimeChannel does the file work around it under
// WWIV's own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "platform/files/flocked_file.h"

namespace wwiv {

// What went wrong, said for the sysop; empty when all was well.
using Problem = std::string;

// user.lst: packed records of 1024 bytes, user N at byte N * 1024; record 0
// is never a user.
inline constexpr std::size_t kRecordLength = 1024;

// The fields of a record the door reads or writes. banktime (offset 732, a
// 16-bit count of minutes) is WWIV's own time bank: it moves minutes between
// itself and extratime, and the door leaves it alone.
enum class FieldEncoding { NulText, Single };
struct UserField {
  const char* what;
  std::size_t offset;
  std::size_t width;
  FieldEncoding encoding;
};
inline constexpr UserField kName{"name", 0, 31, FieldEncoding::NulText};
inline constexpr UserField kRealName{"real name", 31, 21, FieldEncoding::NulText};
inline constexpr UserField kExtraTime{"extratime", 872, 4, FieldEncoding::Single};

// The caller's place: his user number and WWIV's data directory.
struct CallerPlace {
  long userNumber = 0;
  std::string dataDir;
};
// From the drop files WWIV writes: DOOR.SYS (line 26 the user number, line 33
// the data directory) and chain.txt, its own (line 1 and line 18).
// DOOR32.SYS names the user (line 5) but no directory; WWIV writes chain.txt
// beside it.
Problem PlaceFromDoorSys(std::string_view bytes, CallerPlace& place);
Problem PlaceFromChainTxt(std::string_view bytes, CallerPlace& place);
// DATADIR/user.lst, whether DATADIR ends in a slash or not.
std::string UserListPath(std::string_view dataDir);

// The text of a NUL-ended field of a record.
std::string FieldText(std::string_view record, const UserField& field);

// What to write: bytes at an offset of the file.
struct RecordEdit {
  long offset = 0;
  std::string bytes;
};
// Checks that user userNumber's record is in a file of fileLength bytes and
// is the caller's (callerName equals its name or its real name, ignoring
// case: WWIV keeps names in capitals, real names as typed), and gives the
// four bytes of its extratime with `seconds` added. A value that is not a
// number, or one beyond what a float holds to the second, is refused.
// record is the user's 1024 bytes.
Problem PlanExtraTime(long fileLength, std::string_view record, long userNumber,
                      std::string_view callerName, long seconds, RecordEdit& edit);

// The seconds of a net change of minutes.
long SecondsOf(float netMinutes);

// How long the door waits for WWIV's lock on user.lst: WWIV holds it only
// for one read or write, so a few seconds mean something is wrong.
inline constexpr int kLockTries = 500;
inline constexpr int kLockPauseMs = 10;

// The caller's minutes handed to WWIV. prepare comes before the account is
// saved: it finds the record, checks it is the caller's and that user.lst
// can be locked and written, and keeps the file open. commit comes after the
// save: under the lock it reads the record again, checks it again and adds
// the seconds. Either says what went wrong and then has changed nothing.
// What kind of trouble the last problem was, so that the caller can be told
// in words that fit it (the sysop reads the problem itself).
enum class Trouble {
  None,
  Files,        // a file WWIV's user must let the door read or write
  Busy,         // WWIV held its lock on user.lst through every try
  NotTheCaller  // the record is not this caller's (another node's drop file)
};

class WwivTimeChannel {
 public:
  // The channel works on the files of `files` (the call's file table).
  explicit WwivTimeChannel(dosfile::FileTable& files) : files_(&files), file_(files.syscalls()) {}
  Problem prepare(const DoorSession& session);
  // prepare's checks at the start of the call, the file closed again after
  // them: a record that is not the caller's, or none, or a user.lst that
  // cannot be written, is known before he deposits anything. WWIV holding
  // its lock past the wait is no such finding (it holds it only for a
  // moment): the save's own prepare sees again.
  Problem checkAtStart(const DoorSession& session);
  // beforeWrite runs under the lock with the planned edit, before the
  // record is written (the door's intent file learns the bytes the board
  // will hold); a problem it gives writes nothing.
  Problem commit(float netMinutes,
                 const std::function<Problem(const RecordEdit&)>& beforeWrite = nullptr);
  Trouble trouble() const { return trouble_; }
  const std::string& userListPath() const { return path_; }
  long userNumber() const { return place_.userNumber; }

 private:
  // Takes the lock, reads the record and plans the edit; the lock stays
  // only when there is something to write.
  Problem lockAndPlan(long seconds, RecordEdit& edit);

  dosfile::FileTable* files_;
  CallerPlace place_;
  std::string callerName_;
  std::string path_;
  dosfile::FlockedFile file_;
  bool prepared_ = false;
  bool lockTimedOut_ = false;
  Trouble trouble_ = Trouble::None;
};

}  // namespace wwiv
