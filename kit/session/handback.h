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
#pragma once

#include <functional>
#include <string_view>

#include "kit/session/boards.h"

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
NetBounds BoardNetBounds();

// (1): false when the board's files cannot be written; that is told on the
// sysop's screen (standard error without one), and the caller's time stays.
bool PrepareHandback(float netChange);
// (3): `applied` is the net change the save applied (it can be less than the
// one prepared, when the sysop took minutes meanwhile: the files are then
// made again for it, and a failure takes the save back at once); takeBack
// puts the account back as it was before the save, true when it did.
void CommitHandback(float applied, std::function<bool()> takeBack);
void CancelHandback();
// The closing steps' write-back of the drop file: the prepared files put in
// place, or, without a committed handback, the drop file with the minutes as
// they are (the kind's writer). Run once per call; later passes do nothing.
void WriteBackAtClose();
// Forgets any handback (the start of a session, tests).
void ResetHandback();
