/*
 * Turns a keyword or a drop file's path into a row of one constant table, whose function pointers
 * lead on to the kind's reader and writer. Lookups and help walk the rows in order, so moving a
 * row can change which name rule wins and how the help is laid out. The command line goes by
 * separate turn numbers, gathered into an array at compile time. Static assertions stop the build
 * when kinds repeat or the turns leave a gap.
 */
#include "kit/session/drop_kinds.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "kit/session/session.h"

namespace {

using Where = DropKindName::Where;

// Gives LocalLogin the signature of a reader; both port tokens are ignored.
void readLocal(Door& call, std::string_view, std::string_view) {
  LocalLogin(call);
}

// PCB122 has to stay right behind PCB121, because its empty help text joins the entry before it.
// Turns need not follow the rows: WILDCAT stands before RBBS but has turn 6 against 5.
constexpr DropKindRow kKinds[] = {
    {.kind = DropKind::Pcb14,
     .keyword = "PCB14",
     .name = {.text = "PCBOARD.SYS", .where = Where::AtEnd},
     .reader = ReadPcbSys,
     .writer = NewPcbSys},
    {.kind = DropKind::Pcb145, .keyword = "PCB145", .reader = ReadPcbSys, .writer = NewPcbSys},
    {.kind = DropKind::Pcb12,
     .keyword = "PCB12",
     .prefix = true,
     .reader = ReadPcbSys12,
     .writer = NewPcbSys12},
    {.kind = DropKind::Local,
     .keyword = "LOCAL",
     .commandLineTurn = 1,
     .reader = readLocal,
     .help = "local mode: the sysop at this console is the caller"},
    {.kind = DropKind::DoorSys,
     .keyword = "DOORSYS",
     .commandLineTurn = 4,
     .name = {.text = "DOOR.SYS", .where = Where::AtEnd},
     .reader = ReadDoorSys,
     .writer = NewDoorSys,
     .help = "drop file DOOR.SYS"},
    {.kind = DropKind::Wildcat,
     .keyword = "WILDCAT",
     .commandLineTurn = 6,
     .name = {.text = "CALLINFO.BBS", .where = Where::AtEnd},
     .reader = ReadCallInfo,
     .writer = NewCallInfo,
     .help = "CALLINFO.BBS"},
    {.kind = DropKind::Rbbs,
     .keyword = "RBBS",
     .commandLineTurn = 5,
     .name = {.text = "DORINFO", .where = Where::Anywhere},
     .reader = ReadDorInfo,
     .writer = NewDorInfo,
     .help = "DORINFOx.DEF"},
    {.kind = DropKind::Door32,
     .keyword = "DOOR32",
     .commandLineTurn = 7,
     .name = {.text = "DOOR32.SYS", .where = Where::AtEnd},
     .reader = ReadDoor32,
     .writer = NewDoor32,
     .help = "DOOR32.SYS"},
    {.kind = DropKind::Pcb121,
     .keyword = "PCB121",
     .commandLineTurn = 2,
     .reader = ReadPcbSys12,
     .writer = NewPcbSys12,
     .help = "PCBOARD.SYS of PCBoard 12, port COM1 / COM2"},
    {.kind = DropKind::Pcb122,
     .keyword = "PCB122",
     .commandLineTurn = 3,
     .reader = ReadPcbSys12,
     .writer = NewPcbSys12,
     .help = ""},
};

constexpr std::size_t kKindCount = std::size(kKinds);

// Values that are all different and all below the number of rows must fill the range exactly: ten
// rows hold 0 to 9, once each.
constexpr bool oneRowPerKind() {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    if (static_cast<std::size_t>(kKinds[i].kind) >= kKindCount) return false;
    for (std::size_t j = i + 1; j < kKindCount; ++j) {
      if (kKinds[i].kind == kKinds[j].kind) return false;
    }
  }
  return true;
}
static_assert(oneRowPerKind(), "every DropKind has exactly one row");

constexpr int turnCount() {
  int turns = 0;
  for (const DropKindRow& row : kKinds) turns += row.commandLineTurn > 0 ? 1 : 0;
  return turns;
}
constexpr int kTurns = turnCount();

// The keywords by turn: each turn 1..kTurns is held by exactly one row.
constexpr std::array<const char*, kTurns> keywordsByTurn() {
  // Slots start as nullptr, which is how everyTurnHeld recognises a turn that no row took.
  std::array<const char*, kTurns> keywords{};
  for (const DropKindRow& row : kKinds) {
    // A turn beyond the count makes at() throw, which in a constant expression stops the build.
    if (row.commandLineTurn > 0) keywords.at(row.commandLineTurn - 1) = row.keyword;
  }
  return keywords;
}
constexpr std::array<const char*, kTurns> kKeywordsByTurn = keywordsByTurn();

// Two rows with the same turn write the same slot and leave another empty: turns 1, 1, 3 leave
// slot 2 null.
constexpr bool everyTurnHeld() {
  for (const char* keyword : kKeywordsByTurn) {
    if (keyword == nullptr) return false;
  }
  return true;
}
static_assert(everyTurnHeld(), "the command-line turns run 1, 2, ... with none twice");

bool nameGives(const DropKindName& name, std::string_view path) {
  const std::string_view text = name.text == nullptr ? "" : name.text;
  switch (name.where) {
    case Where::AtEnd:
      // The size test must come first, or the unsigned subtraction would wrap for a short path and
      // substr would throw. Case counts: "/bbs/DOOR.SYS" matches, "/bbs/door.sys" does not.
      return path.size() >= text.size() && path.substr(path.size() - text.size()) == text;
    case Where::Anywhere:
      return path.find(text) != path.npos;
    case Where::Nowhere:
      break;
  }
  return false;
}

std::string padded(std::string text, std::size_t width) {
  // A longer text is left whole, never cut.
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// A kind's keywords with those of the rows after it that share its text.
struct HelpEntry {
  std::string keywords;
  std::string text;
};

std::string helpLines() {
  // Two short entries share a line in two columns; a long one has its own.
  constexpr std::size_t kKeyWidth = 15;
  constexpr std::size_t kTextWidth = 26;
  constexpr std::size_t kSecondKeyWidth = 10;
  std::vector<HelpEntry> entries;
  for (const DropKindRow& row : kKinds) {
    if (row.help == nullptr) continue;
    // With the present table this makes the single entry "PCB121 PCB122". An empty text with no
    // entry before it still gets an entry of its own.
    if (*row.help == '\0' && !entries.empty()) {
      entries.back().keywords += std::string(" ") + row.keyword;
    } else {
      entries.push_back({row.keyword, row.help});
    }
  }
  const auto isShort = [&](const HelpEntry& entry) {
    // Strictly less than the width, so padding leaves at least one blank between columns. "PCB121
    // PCB122" has 13 characters and therefore gets its own line.
    return entry.keywords.size() < kSecondKeyWidth && entry.text.size() < kTextWidth;
  };
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HelpEntry& entry = entries[i];
    std::string line = "  " + padded(entry.keywords, kKeyWidth);
    if (isShort(entry) && i + 1 < entries.size() && isShort(entries[i + 1])) {
      // Advancing i here uses up the second entry, so the loop does not print it again: DOORSYS
      // takes WILDCAT onto its line, RBBS takes DOOR32.
      const HelpEntry& next = entries[++i];
      line += padded(entry.text, kTextWidth) + padded(next.keywords, kSecondKeyWidth) + next.text;
    } else {
      line += entry.text;
    }
    text += line + "\n";
  }

  // The default, and the names that choose a kind: endings first, then the
  // words a name may hold anywhere.
  std::string endings;
  std::string anywhere;
  for (const DropKindRow& row : kKinds) {
    std::string& list = row.name.where == Where::AtEnd ? endings : anywhere;
    if (row.name.where == Where::Nowhere) continue;
    list += std::string(list.empty() ? "" : ", ") + row.name.text;
  }
  // Two leading blanks plus the keyword column, so these lines start at column 17, under the help
  // texts.
  const std::string indent(2 + kKeyWidth, ' ');
  text += indent + "(default: PCBOARD.SYS of PCBoard 14, or the kind that the\n";
  text += indent + "drop file's name in line 1 gives when it ends in capitals:\n";
  text += indent + endings + (anywhere.empty() ? "" : "; " + anywhere) + ")\n";
  return text;
}

}  // namespace

std::span<const DropKindRow> DropKinds() {
  return kKinds;
}

const DropKindRow& DropKindOf(DropKind kind) {
  for (const DropKindRow& row : kKinds) {
    if (row.kind == kind) return row;
  }
  return kKinds[0];  // unreachable: every kind has its row (static_assert above)
}

const DropKindRow* FindDropKind(std::string_view word) {
  // Exact matches go first over the whole table, because the PCB12 row stands before PCB121 and
  // would otherwise claim that word. PCB123 has no row of its own and falls through to PCB12; an
  // empty word gets nullptr.
  for (const DropKindRow& row : kKinds) {
    if (word == row.keyword) return &row;
  }
  for (const DropKindRow& row : kKinds) {
    if (row.prefix && word.substr(0, std::string_view(row.keyword).size()) == row.keyword)
      return &row;
  }
  return nullptr;
}

bool DropKindIs(std::string_view word, DropKind kind) {
  const DropKindRow* row = FindDropKind(word);
  return row != nullptr && row->kind == kind;
}

DropKind DropKindFromName(std::string_view path) {
  DropKind kind = kDefaultDropKind;
  // There is no early exit, so the last matching row decides: "/DORINFO/DOOR32.SYS" matches Rbbs
  // first and ends as Door32.
  for (const DropKindRow& row : kKinds) {
    if (nameGives(row.name, path)) kind = row.kind;
  }
  return kind;
}

std::span<const char* const> DropKindKeywords() {
  return kKeywordsByTurn;
}

std::string DropKindsHelp() {
  return helpLines();
}
