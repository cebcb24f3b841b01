// The drop-file kinds the door reads and writes back: how each is chosen (its
// keyword on the command line, the drop file's name), its reader at start-up,
// its writer at close and its --help line. This table is the one list of
// kinds; adding a kind is adding a row, with its reader and its writer.
#pragma once

#include <span>
#include <string>
#include <string_view>

enum class DropKind {
  Local,
  Pcb14,
  Pcb145,
  Pcb12,
  Pcb121,
  Pcb122,
  DoorSys,
  Wildcat,
  Rbbs,
  Door32,
};

// How the drop file's name gives the kind.
struct DropKindName {
  enum class Where { Nowhere, AtEnd, Anywhere };
  const char* text = nullptr;
  Where where = Where::Nowhere;
};

// A kind's reader: the session from the drop file, and the caller's port
// opened with the IRQ and address tokens of the command line.
class Door;
using DropKindReader = void (*)(Door& call, std::string_view irqToken,
                                std::string_view addressToken);
// A kind's writer: the whole new file from the file as it is at close, the
// session and the minutes (dropfiles.h), or what was wrong with it.
namespace dropfile {
struct WriteBackInput;
}
using DropKindWriter = std::string (*)(const dropfile::WriteBackInput& in, std::string& out);

struct DropKindRow {
  DropKind kind = DropKind::Local;
  const char* keyword = "";  // the kind's word in door().dropFileKind, in capitals
  // The turn in which the command line is searched for the keyword (a later
  // one found wins), 0 when no keyword on the command line chooses the kind.
  // The turns keep the order sysops' command lines have always been read in.
  int commandLineTurn = 0;
  // The name rules are tried in the table's order and a later hit wins.
  DropKindName name = {};
  // Any kind whose word begins with the keyword is this kind: PCB12 stands
  // for every PCBoard 12 kind, whatever port its word names.
  bool prefix = false;
  DropKindReader reader = nullptr;  // nullptr: the kind has none
  DropKindWriter writer = nullptr;  // nullptr: nothing is written back
  // Its --help text after the keyword; nullptr for a kind --help does not
  // list, "" for one that shares the text of the row before it.
  const char* help = nullptr;
};

// The kind the door takes when nothing else chooses one.
constexpr DropKind kDefaultDropKind = DropKind::Pcb14;

// Every kind, in the order --help lists them.
std::span<const DropKindRow> DropKinds();
// The row of a kind.
const DropKindRow& DropKindOf(DropKind kind);
// The row whose keyword is the word, or whose keyword begins it on a prefix
// row; nullptr for a word of no kind.
const DropKindRow* FindDropKind(std::string_view word);
// Whether the word (door.dropFileKind, say) stands for the kind: the kinds'
// words are compared here and nowhere else.
bool DropKindIs(std::string_view word, DropKind kind);
// The kind the drop file's name gives, the default when none does.
DropKind DropKindFromName(std::string_view path);
// The keywords that choose a kind on the command line, in the turns they are
// searched in.
std::span<const char* const> DropKindKeywords();
// The --help lines of the kinds, each ended by a newline.
std::string DropKindsHelp();

// The readers and writers of the kinds (kit/session/dropfiles/readers_writers.cpp).
std::string NewPcbSys(const dropfile::WriteBackInput& in, std::string& out);
std::string NewPcbSys12(const dropfile::WriteBackInput& in, std::string& out);
std::string NewDoorSys(const dropfile::WriteBackInput& in, std::string& out);
std::string NewCallInfo(const dropfile::WriteBackInput& in, std::string& out);
std::string NewDorInfo(const dropfile::WriteBackInput& in, std::string& out);
std::string NewDoor32(const dropfile::WriteBackInput& in, std::string& out);
