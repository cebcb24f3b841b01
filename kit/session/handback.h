// Handing the caller's net change of minutes back to the board at the end of
// a call, together with the account's save: the bounds that the board's way
// of taking minutes back puts on a call, and the write-back as a transaction.
//
// The order keeps the account and the board's minutes together whatever
// fails: (1) PrepareHandback, before the account is saved, writes the new drop
// file (and the board's own file, MODUSER.DAT or CLEPSYRA.NET) whole beside
// the old one and on disk, which shows that the board's files can be written;
// (2) the account is saved; (3) CommitHandback hands the prepared files to the
// closing steps, which put them in place even after a hang-up; (4) should that
// fail, the account's change is taken back. A save that did not happen
// (CancelHandback, or an end of the call before CommitHandback) puts nothing
// in place: the board keeps the caller's minutes as they were.
//
// Whatever dies when, the call is one transaction, settled by whoever opens
// the account file next. Once the new files are on disk, an intent file
// beside the account file names them and is held locked by this process
// (dosfile::IntentFile); the save adds what it changes to it before it
// writes the account (RecordHandbackIntent); once the board's files are in
// place, and their directory flushed, the intent file goes. An intent file
// whose process is gone tells of a call that ended in between: where the new
// file of the board's decisive file (the one it reads the minutes from) is
// no longer beside its place, it was put in place and the save stands; where
// it still is, the board goes on with its old file, and the save is taken
// back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/record/door_session.h"
#include "kit/session/boards.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "platform/files/file_syscalls.h"

class Door;

// The intent files of calls that are ending: "Clepsyra.<process>.txn" in the
// account file's directory.
inline constexpr std::string_view kIntentPrefix = "Clepsyra.";
inline constexpr std::string_view kIntentSuffix = ".txn";

// What an intent file tells.
struct HandbackIntent {
  std::string node;
  // Where the call makes its new files beside the board's
  // (dosfile::replacementStem), named before any is made.
  std::vector<std::string> newFileStems;
  bool saved = false;           // the save's line is whole on the disk
  std::string decisiveFile;     // the board's file the minutes go back in ("" none)
  std::string decisiveNewFile;  // its new file, beside it until it is put in place
  std::string account;          // the save's own words (one line, no tab)
  // WWIV: the user list the minutes go back in, and once the door is about
  // to write it, where and which bytes the caller's record then holds.
  std::string wwivUserList;
  long wwivOffset = -1;
  std::string wwivAfter;
  bool settled = false;  // a settling put it right, and only its files are left
};
// Reads an intent file's bytes; a last line without its end (the disk took
// part of it) counts as not written. False when the bytes are no intent.
bool ParseHandbackIntent(std::string_view bytes, HandbackIntent& intent);
// Whether the board got a dead call's saved minutes: its decisive new file
// was renamed into place, or (WWIV) the caller's record holds the bytes the
// door was about to write.
bool SaveReachedTheBoard(const dosfile::FileSyscalls& sys, const HandbackIntent& intent);

// The net change (minutes, positive to the caller) the board can take back in
// this call: deposits may bring it down to `lowest`, withdrawals up to `highest`.
inline constexpr float kNoBound = 1e9F;
struct NetBounds {
  float lowest = -kNoBound;
  float highest = kNoBound;
};
// `kind` is the drop-file kind word, `credit` the DOOR.SYS time credit (-1 unknown).
NetBounds NetBoundsFor(HandBack handback, std::string_view kind, long credit);
// The bounds of this session's board.
NetBounds BoardNetBounds(const DoorSession& session);

// The board's files as a call leaves them: the new drop file, and the
// board's own file (MODUSER.DAT, CLEPSYRA.NET) when it reads the minutes
// from one, beside the drop file.
struct BoardFilesText {
  std::string dropFile;
  std::string ownFileName;  // empty: the board reads the drop file alone
  std::string ownFile;
};
// The board's files' text from what was read back of the drop file, the
// session and the net change: a pure function (the minutes the files give
// are in.minutesLeft + in.netChange). What was wrong with the drop file
// when it cannot be written back.
std::string NewBoardFiles(const dropfile::WriteBackInput& in, BoardFilesText& out);

// (1): false when the board's files cannot be written; that is told on the
// sysop's screen (standard error without one), and the caller's time stays.
bool PrepareHandback(Door& call, float netChange);
// Why the last PrepareHandback failed, in the caller's terms: the board's
// files, the board busy with his record, or a record that is not his.
enum class HandbackTrouble { Files, Busy, NotTheCaller };
HandbackTrouble LastHandbackTrouble(Door& call);
// (3): `applied` is the net change the save applied (it can be less than the
// one prepared, when the sysop took minutes meanwhile: the files are then
// made again for it, and a failure takes the save back at once); takeBack
// puts the account back as it was before the save, true when it did.
void CommitHandback(Door& call, float applied, std::function<bool()> takeBack);
// (2), called by the save under the account file's header lock once it knows
// the net change it applies, before it writes anything: the board's files
// are made again for `applied` when it is not the one prepared, and the
// intent gets the save's words (`account`), on disk. False, told, when either
// cannot be done: the save must then write nothing. True with nothing to do
// for a call without a board (local).
bool RecordHandbackIntent(Door& call, float applied, std::string_view account);
// The intent file goes: the call's change is settled (put back under the
// save's lock by the take-back, or nothing was saved). Later calls do nothing.
void FinishHandbackIntent(Door& call);
void CancelHandback(Door& call);
// The closing steps' write-back of the drop file: the prepared files put in
// place, or, without a committed handback, the drop file with the minutes as
// they are (the kind's writer). Run once per call; later passes do nothing.
void WriteBackAtClose(Door& call);
// Forgets any handback (the start of a session, tests).
void ResetHandback(Door& call);
