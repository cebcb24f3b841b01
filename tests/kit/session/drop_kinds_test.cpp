// Which kind a word stands for, as the hand-back and the readers ask it: the
// exact keyword first, then PCB12's prefix rule, and nothing for other words.
#include "kit/session/drop_kinds.h"

#include <gtest/gtest.h>

namespace {

TEST(DropKindIs, ExactKeywordsThenThePrefixRow) {
  struct Row {
    const char* word;
    DropKind kind;
    bool is;
  };
  const Row rows[] = {
      {"DOOR32", DropKind::Door32, true},
      {"DOOR32", DropKind::Wildcat, false},
      {"LOCAL", DropKind::Local, true},
      {"DOORSYS", DropKind::DoorSys, true},
      {"PCB12", DropKind::Pcb12, true},
      // Any PCBoard 12 word is PCB12, but one with a row of its own is that row.
      {"PCB123", DropKind::Pcb12, true},
      {"PCB121", DropKind::Pcb121, true},
      {"PCB121", DropKind::Pcb12, false},
      {"PCB145", DropKind::Pcb14, false},
      // Only PCB12 is a prefix row; the words are capitals.
      {"DOOR32X", DropKind::Door32, false},
      {"local", DropKind::Local, false},
      {"", DropKind::Pcb14, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.word) + " as " + DropKindOf(row.kind).keyword);
    EXPECT_EQ(DropKindIs(row.word, row.kind), row.is);
  }
}

}  // namespace
