// The journal "Clepsyra.log": one line for every save of an account, by a
// node or by the sysop's tools, appended under the header lock of the
// account file and put on the disk before the save's record is written. The
// sysop reads it to see what happened to a caller's minutes, and
// clepsyra-accounts replays it against the account file.
//
// A line, one per save, ended by LF (the file is read with the sysop's Linux
// tools; CR LF is read back as well):
//
//   2026-12-25 14:03:07 node=2 record=5 before=30 after=40 deposited=10
//   withdrawn=0 net=-10 outcome=written name="John Smith"
//
// (one line in the file). The fields are always these, in this order, with
// single blanks between them. Numbers are whole minutes with a leading '-'
// when negative: before and after are the account's balance around the
// save, deposited and withdrawn what the save moved in and out, net what it
// added to the caller's time. The node is the door's node number, or "sysop"
// for a change made with clepsyra-accounts. record is 0 when nothing was
// written (a full file). The name is the stored name between double quotes;
// a byte outside the printable ASCII range, a '"' and a '\' are written as
// \xHH, so no name can end a line, add a field or hide a quote.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/dos_files.h"
#include "platform/files/file_codes.h"

inline constexpr std::string_view kJournalFileName = "Clepsyra.log";

// The outcomes a line can give. A node writes the first three and the two
// after a crash; the sysop's commands the others.
namespace outcome {
inline constexpr std::string_view kWritten = "written";  // the caller's save
inline constexpr std::string_view kFull = "full";        // full-file notice, nothing written
inline constexpr std::string_view kTakenBack =
    "taken-back";                                        // a save undone: the board's file failed
inline constexpr std::string_view kGiven = "given";      // the sysop gave minutes
inline constexpr std::string_view kTaken = "taken";      // the sysop took minutes
inline constexpr std::string_view kRenamed = "renamed";  // the account has a new name
inline constexpr std::string_view kMerged = "merged";    // another record's balance added
inline constexpr std::string_view kFreed = "freed";      // balance moved by a merge, record free
inline constexpr std::string_view kReset = "reset";      // the day's totals set to 0
// A call that ended between its save and the board's files, settled by the
// next opener of the account file: the board's file was in place, or it was
// not and what the save moved is put back (nothing, when it never landed).
inline constexpr std::string_view kKeptAfterCrash = "kept-after-crash";
inline constexpr std::string_view kTakenBackAfterCrash = "taken-back-after-crash";
}  // namespace outcome

inline constexpr std::string_view kSysopNode = "sysop";

struct JournalEntry {
  std::string date;  // "YYYY-MM-DD"
  std::string time;  // "HH:MM:SS"
  std::string node;  // node number, or "sysop"
  long record = 0;
  long before = 0;
  long after = 0;
  long deposited = 0;
  long withdrawn = 0;
  long net = 0;
  std::string outcome;
  std::string name;  // the stored name's bytes (code page 437), trailing blanks removed
};

// The line of an entry, without its line end.
std::string FormatJournalLine(const JournalEntry& entry);
// Reads a line as FormatJournalLine writes it (a CR before the end is
// allowed); false with what is wrong otherwise.
bool ParseJournalLine(std::string_view line, JournalEntry& entry, std::string& error);

// The clock's "MM-DD-YYYY" as the journal's "YYYY-MM-DD"; other texts stay as they are.
std::string JournalDate(std::string_view clockDate);

// Appends one line to the journal at path, through the file table of whoever
// writes it (kJournalFileName for the door's
// directory; created when missing, so a journal moved away starts a new
// file) and puts it on the disk. 0, or the failure code; a line that the
// disk had no room for is cut back, so the file never ends in half a line
// of this call's, and a journal whose last line a crash cut (no line end)
// gets this one on a line of its own. lengthBefore is the file's
// length before the line. Every writer holds the account file's header lock
// around this, so lines of two saves never mix.
dosfile::FileCode AppendJournalLine(dosfile::FileTable& files, std::string_view path,
                                    const JournalEntry& entry, long& lengthBefore);
// Cuts the journal back to a length AppendJournalLine gave: the line of a
// save that did not happen after all (its record could not be written) goes,
// so the journal never tells of a change the account file does not hold.
dosfile::FileCode CutJournalBackTo(dosfile::FileTable& files, std::string_view path, long length);
