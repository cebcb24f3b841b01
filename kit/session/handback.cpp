#include "kit/session/handback.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "kit/door/door.h"
#include "kit/numbers/numbers.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/session.h"
#include "kit/session/wwiv_user.h"
#include "kit/terminal/terminal.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "platform/files/intent_files.h"

namespace {

enum class Stage { None, Prepared, Committed, Done };

}  // namespace

// The one handback of the call, held by the door (made at the first use).
// The time bank's end step owns its first stages; the closing steps its last.
struct CallHandback {
  // Its files are the call's, on the call's file table.
  explicit CallHandback(dosfile::FileTable& files)
      : channel(files.syscalls()), wwiv(files), intent(files.syscalls()) {}

  Stage stage = Stage::None;
  float netChange = 0;
  DropFileWriteBack dropFile;
  bool hasChannel = false;
  dosfile::FileReplacement channel;
  // WWIV 5: the caller's own record in user.lst, checked at prepare and
  // changed in place after the save (WWIV reads no file of ours).
  bool hasWwiv = false;
  wwiv::WwivTimeChannel wwiv;
  std::function<bool()> takeBack;
  // The call's intent file, held from the prepare to the end of the write-back.
  dosfile::IntentFile intent;
  bool saveInIntent = false;  // the save's line was given to the intent file
  HandbackTrouble trouble = HandbackTrouble::Files;
};

namespace {

// Held by pointer: a channel that holds a board's file open need not move.
CallHandback& pending(Door& call) {
  std::shared_ptr<CallHandback>& slot = call.handback;
  if (slot == nullptr) slot = std::make_shared<CallHandback>(call.files);
  return *slot;
}

// A new, empty handback; the old one's files prepared beside the board's go.
CallHandback& freshPending(Door& call) {
  call.handback = std::make_shared<CallHandback>(call.files);
  return pending(call);
}

// The board's own file beside the drop file, as Synchronet looks for it.
std::string besideDropFile(Door& call, std::string_view name) {
  const std::string path = call.files.resolveDosPath(call.session.dropFilePath);
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
         std::string(name);
}

HandBack boardHandBack(const DoorConfig& config) {
  return config.board == nullptr ? HandBack::DropFile : config.board->handBack;
}

bool kindIs(const DoorConfig& config, DropKind kind) {
  return DropKindIs(config.dropFileKind, kind);
}

// The name of the board's own file that it reads the minutes from, beside
// the drop file; empty when the board reads the drop file alone.
std::string_view ownFileName(const DoorConfig& config) {
  switch (boardHandBack(config)) {
    case HandBack::SbbsReadBack:
      // DOOR.SYS carries the time credit itself (line 42); Synchronet reads
      // MODUSER.DAT for the kinds it reads no user data from.
      if (!kindIs(config, DropKind::Door32) && !kindIs(config, DropKind::Wildcat)) return {};
      return dropfile::kModUserName;
    case HandBack::SbbsLauncher:
      return dropfile::kLauncherResultName;
    case HandBack::DropFile:
    case HandBack::WwivUserRecord:
      break;
  }
  return {};
}

// The door's count of the caller's time holds the change from the prepare
// on; it goes when the change does.
void undoTime(Door& call, CallHandback& p) {
  AdjustTime(call.session, call.clocks.clock(), -p.netChange);
  p.netChange = 0;
}

// Takes the save back under the account file's lock (which also lets the
// intent go), and only then removes the new files: a new file that is gone
// reads, to whoever settles after a crash, as one put in place.
void takeBackAccount(Door& call, CallHandback& p, const std::string& why) {
  bool undone = false;
  try {
    undone = p.takeBack && p.takeBack();
  } catch (...) {
    undone = false;
  }
  if (undone) {
    TellSysop(call, why + " The caller's account was put back as it was; no minute moved.");
    p.intent.finish();
    p.dropFile.abandon();
    p.channel.abandon();
  } else {
    // The intent stays, with the new files beside the board's: the next
    // opener of the account file finds this process gone and puts the
    // account back then.
    TellSysop(call, why + " The caller's account could not be put back now: the change of " +
                        std::to_string(std::lround(p.netChange)) +
                        " minutes is taken back when the account file is next opened.");
    p.intent.release();
    p.dropFile.keep();
    p.channel.keep();
  }
  undoTime(call, p);
}

std::string intentHeader(const CallerRecord& caller) {
  return "clepsyra intent\nnode=" + std::to_string(static_cast<long>(caller.nodeNumber)) + "\n";
}

// The lines that name where this process makes its new files: the drop
// file's and the board's own file's, before any is made.
std::string newFileLines(Door& call) {
  const DoorConfig& config = call.session;
  const dosfile::FileSyscalls& sys = call.files.syscalls();
  std::string lines =
      "stem=" + dosfile::AbsolutePath(dosfile::replacementStem(sys, config.dropFilePath)) + "\n";
  if (const std::string_view own = ownFileName(config); !own.empty()) {
    lines +=
        "stem=" + dosfile::AbsolutePath(dosfile::replacementStem(sys, besideDropFile(call, own))) +
        "\n";
  }
  return lines;
}

}  // namespace

NetBounds NetBoundsFor(HandBack handback, std::string_view kind, long credit) {
  if (handback != HandBack::SbbsReadBack || DropKindIs(kind, DropKind::Local)) return {};
  if (DropKindIs(kind, DropKind::DoorSys)) {
    // Line 42 is absolute: a deposit can take the credit down to 0. Without
    // the line nothing of the caller's time is read back at all.
    if (credit < 0) return {0, 0};
    return {-static_cast<float>(credit), kNoBound};
  }
  // MODUSER.DAT's change never takes the credit below 0, and the door does
  // not know the credit: only what this call withdrew can be paid back.
  if (DropKindIs(kind, DropKind::Door32) || DropKindIs(kind, DropKind::Wildcat))
    return {0, kNoBound};
  // PCBOARD.SYS and DORINFO: Synchronet reads back no minutes for these.
  return {0, 0};
}

NetBounds BoardNetBounds(const DoorSession& session) {
  if (!session.handbackRefused.empty()) return {0, 0};
  return NetBoundsFor(boardHandBack(session), session.dropFileKind, session.sbbsTimeCredit);
}

dropfile::Problem NewBoardFiles(const dropfile::WriteBackInput& in, BoardFilesText& out) {
  out = BoardFilesText{};
  if (dropfile::Problem problem = NewDropFile(in, out.dropFile); !problem.empty()) return problem;
  out.ownFileName = std::string(ownFileName(in.session));
  if (out.ownFileName == dropfile::kModUserName) {
    out.ownFile = dropfile::FormatModUser(std::lround(in.netChange));
  } else if (out.ownFileName == dropfile::kLauncherResultName) {
    out.ownFile = dropfile::FormatLauncherResult(std::lround(in.netChange * 60));
  }
  return {};
}

namespace {

// The new drop file and the board's own file for p.netChange, from the
// caller's time as the door counts it without the change, written beside
// their places; false, told, when either cannot be.
bool prepareFiles(Door& call, CallHandback& p) {
  const DoorSession& session = call.session;
  if (!DropKindWritesBack(session.dropFileKind)) return false;
  std::string readBack;
  if (!ReadDropFileAtClose(call, readBack)) return false;
  BoardFilesText files;
  const float minutesLeft = MinutesLeft(session, call.clocks.clock());
  if (const dropfile::Problem problem =
          NewBoardFiles({readBack, session, minutesLeft, p.netChange}, files);
      !problem.empty()) {
    TellNotRewritten(call, problem);
    return false;
  }
  p.dropFile = PrepareNewDropFile(call, files.dropFile);
  if (!p.dropFile.ready()) return false;
  p.hasWwiv = boardHandBack(session) == HandBack::WwivUserRecord;
  if (p.hasWwiv) {
    if (const wwiv::Problem problem = p.wwiv.prepare(session); !problem.empty()) {
      switch (p.wwiv.trouble()) {
        case wwiv::Trouble::Busy:
          p.trouble = HandbackTrouble::Busy;
          break;
        case wwiv::Trouble::NotTheCaller:
          p.trouble = HandbackTrouble::NotTheCaller;
          break;
        case wwiv::Trouble::None:
        case wwiv::Trouble::Files:
          p.trouble = HandbackTrouble::Files;
          break;
      }
      TellSysop(call, problem + "!");
      p.dropFile.abandon();
      return false;
    }
  }
  p.hasChannel = !files.ownFileName.empty();
  if (!p.hasChannel) return true;
  const std::string name = besideDropFile(call, files.ownFileName);
  const dosfile::FileCode code = p.channel.prepareNew(name, files.ownFile);
  if (code == dosfile::FileCode::Ok) return true;
  TellSysop(call, "The board's file ( " + name + " ) could not be written" + codeText(code) + "!");
  p.dropFile.abandon();
  return false;
}

// The save applies another change than the one prepared (the sysop took
// minutes meanwhile): the files are made again for `applied`, from the
// caller's time without the old change. False, told, when they cannot be.
bool prepareAgain(Door& call, CallHandback& p, float applied) {
  p.dropFile.abandon();
  p.channel.abandon();
  undoTime(call, p);
  p.netChange = applied;
  // A local caller has no board: the minutes move in the door alone.
  const bool made = kindIs(call.session, DropKind::Local) || prepareFiles(call, p);
  AdjustTime(call.session, call.clocks.clock(), applied);
  return made;
}

}  // namespace

bool PrepareHandback(Door& call, float netChange) {
  Clock& clock = call.clocks.clock();
  CallHandback& p = freshPending(call);
  p.netChange = netChange;
  // A local caller has no board: the minutes move in the door alone.
  if (kindIs(call.session, DropKind::Local)) {
    AdjustTime(call.session, clock, netChange);
    p.stage = Stage::Prepared;
    return true;
  }
  // The intent first, naming where the new files go: a kill while they are
  // made leaves nothing that the next opener does not remove.
  const dosfile::FileCode code =
      p.intent.create(dosfile::AbsolutePath("."), kIntentPrefix, kIntentSuffix,
                      intentHeader(call.session) + newFileLines(call));
  if (code != dosfile::FileCode::Ok) {
    TellSysop(call, "The call's intent file beside the account file could not be written" +
                        codeText(code) + "!");
  } else if (prepareFiles(call, p)) {
    AdjustTime(call.session, clock, netChange);
    p.stage = Stage::Prepared;
    return true;
  } else {
    p.intent.finish();
  }
  TellSysop(call, "The caller's minutes were not moved and his account was not saved.");
  p.netChange = 0;
  p.stage = Stage::None;
  return false;
}

HandbackTrouble LastHandbackTrouble(Door& call) {
  return pending(call).trouble;
}

void CommitHandback(Door& call, float applied, std::function<bool()> takeBack) {
  CallHandback& p = pending(call);
  if (p.stage != Stage::Prepared) return;
  p.takeBack = std::move(takeBack);
  p.stage = Stage::Committed;
  if (applied == p.netChange) return;
  if (!prepareAgain(call, p, applied)) {
    p.stage = Stage::Done;
    takeBackAccount(call, p, "The board's files could not be written after the save.");
  }
}

bool RecordHandbackIntent(Door& call, float applied, std::string_view account) {
  CallHandback& p = pending(call);
  if (p.stage != Stage::Prepared || !p.intent.held()) return true;
  if (applied != p.netChange && !prepareAgain(call, p, applied)) return false;
  std::string decisive;
  std::string decisiveNew;
  if (p.hasChannel) {
    decisive = p.channel.path();
    decisiveNew = p.channel.temporaryPath();
  } else if (!p.hasWwiv) {
    decisive = p.dropFile.path();
    decisiveNew = p.dropFile.newPath();
  }
  p.saveInIntent = true;
  // WWIV reads no file of ours: its user list is named here, and the bytes
  // it will hold are added just before they are written (a save without
  // them never reached WWIV).
  const std::string wwivLine =
      p.hasWwiv ? "wwiv=" + dosfile::AbsolutePath(p.wwiv.userListPath()) + "\n" : std::string();
  const dosfile::FileCode code =
      p.intent.append(wwivLine + "save=" + dosfile::AbsolutePath(decisive) + "\t" +
                      dosfile::AbsolutePath(decisiveNew) + "\t" + std::string(account) + "\n");
  if (code == dosfile::FileCode::Ok) return true;
  TellSysop(call, "The call's intent file could not be written" + codeText(code) + "!");
  return false;
}

void FinishHandbackIntent(Door& call) {
  CallHandback& p = pending(call);
  if (p.intent.held()) p.intent.finish();
}

void CancelHandback(Door& call) {
  CallHandback& p = pending(call);
  if (p.stage != Stage::Prepared) return;
  if (p.saveInIntent) {
    // The save ended after its intent was written, and may have written
    // the account: the intent and the new files stay, and the settling
    // puts back whatever of it reached the account file.
    p.intent.release();
    p.dropFile.keep();
    p.channel.keep();
  } else {
    // Nothing was saved: the intent goes first, so that no settling can
    // take the files' going for a save that stands.
    p.intent.finish();
    p.dropFile.abandon();
    p.channel.abandon();
  }
  undoTime(call, p);
  p.stage = Stage::None;
}

void WriteBackAtClose(Door& call) {
  const DoorSession& session = call.session;
  CallHandback& p = pending(call);
  // A save that never finished moves nothing.
  if (p.stage == Stage::Prepared) CancelHandback(call);
  if (p.stage == Stage::Done) return;
  if (p.stage == Stage::None || kindIs(session, DropKind::Local)) {
    p.stage = Stage::Done;
    if (kindIs(session, DropKind::Local)) return;
    // Nothing moved; the intent only names the new drop file, so that one a
    // kill leaves beside the board's is removed by the next opener.
    const dosfile::FileCode code =
        p.intent.create(dosfile::AbsolutePath("."), kIntentPrefix, kIntentSuffix,
                        intentHeader(session) + newFileLines(call));
    PrepareDropFileWriteBack(call, MinutesLeft(session, call.clocks.clock())).commit();
    if (code == dosfile::FileCode::Ok) p.intent.finish();
    return;
  }
  p.stage = Stage::Done;
  if (p.hasWwiv) {
    // WWIV reads the record, not the drop file: once the record holds the
    // change the minutes have moved, whatever becomes of the drop file.
    const auto intendWrite = [&p](const wwiv::RecordEdit& edit) -> wwiv::Problem {
      if (!p.intent.held()) return {};
      const dosfile::FileCode code = p.intent.append("wwivset=" + std::to_string(edit.offset) +
                                                     "\t" + HexText(edit.bytes) + "\n");
      if (code == dosfile::FileCode::Ok) return {};
      return "The call's intent file could not be written" + codeText(code);
    };
    if (const wwiv::Problem problem = p.wwiv.commit(p.netChange, intendWrite); !problem.empty()) {
      takeBackAccount(call, p, problem + ".");
      return;
    }
    if (!p.dropFile.commit()) {
      p.dropFile.abandon();
      TellSysop(
          call,
          "The drop file could not be put in place; WWIV reads none back, and the minutes moved "
          "through " +
              p.wwiv.userListPath() + ".");
    }
    p.intent.finish();
    return;
  }
  // The board's own file is the one it reads the minutes from; it goes in
  // first. Once it is in place the save stands, whatever becomes of the
  // drop file, which such a board reads no minutes from.
  if (p.hasChannel) {
    bool renameFailed = true;
    const dosfile::FileCode code = p.channel.commit(renameFailed);
    if (code != dosfile::FileCode::Ok && renameFailed) {
      takeBackAccount(call, p,
                      "The board's file ( " + p.channel.path() + " ) could not be put in place" +
                          codeText(code) + ".");
      return;
    }
    if (code != dosfile::FileCode::Ok) {
      TellSysop(call, "The board's file ( " + p.channel.path() +
                          " ) is in place, but may not be on disk yet" + codeText(code) + ".");
    }
    if (!p.dropFile.commit()) p.dropFile.abandon();
    p.intent.finish();
    return;
  }
  if (!p.dropFile.commit()) {
    takeBackAccount(call, p, "The drop file could not be put in place.");
    return;
  }
  p.intent.finish();
}

bool ParseHandbackIntent(std::string_view bytes, HandbackIntent& intent) {
  intent = HandbackIntent{};
  bool first = true;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    // A line the disk did not take whole was never counted on.
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (first) {
      if (line != "clepsyra intent") return false;
      first = false;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "node") {
      intent.node = std::string(value);
    } else if (key == "stem") {
      intent.newFileStems.emplace_back(value);
    } else if (key == "save") {
      const std::size_t tab1 = value.find('\t');
      const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : value.find('\t', tab1 + 1);
      if (tab2 == std::string_view::npos) return false;
      intent.decisiveFile = std::string(value.substr(0, tab1));
      intent.decisiveNewFile = std::string(value.substr(tab1 + 1, tab2 - tab1 - 1));
      intent.account = std::string(value.substr(tab2 + 1));
      intent.saved = true;
    } else if (key == "wwiv") {
      intent.wwivUserList = std::string(value);
    } else if (key == "wwivset") {
      const std::size_t tab = value.find('\t');
      if (tab == std::string_view::npos || tab == 0) return false;
      long offset = 0;
      for (const char c : value.substr(0, tab)) {
        if (c < '0' || c > '9' || offset > 1000000000L) return false;
        offset = offset * 10 + (c - '0');
      }
      if (!BytesOfHexText(value.substr(tab + 1), intent.wwivAfter)) return false;
      intent.wwivOffset = offset;
    } else if (key == "settled") {
      intent.settled = true;
    }
  }
  return !first;
}

bool SaveReachedTheBoard(const dosfile::FileSyscalls& sys, const HandbackIntent& intent) {
  if (!intent.wwivUserList.empty()) {
    // Killed before the door was about to write the record: WWIV never got
    // the minutes. After: the record says whether the write landed.
    if (intent.wwivOffset < 0) return false;
    std::string list;
    if (dosfile::readWholeFile(sys, intent.wwivUserList, list) != dosfile::FileCode::Ok)
      return false;
    const auto offset = static_cast<std::size_t>(intent.wwivOffset);
    return list.size() >= offset + intent.wwivAfter.size() &&
           list.compare(offset, intent.wwivAfter.size(), intent.wwivAfter) == 0;
  }
  // The decisive new file still beside its place: the board never got it.
  // Gone: it was renamed into place (a door that fails to put it there
  // keeps it until its take-back is on the disk).
  return intent.decisiveNewFile.empty() || !dosfile::FileIsAt(sys, intent.decisiveNewFile);
}

void ResetHandback(Door& call) {
  freshPending(call);
}
