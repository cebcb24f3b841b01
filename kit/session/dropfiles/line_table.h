// The machinery of the line tables of the text drop files: each row says how
// one line is read into the session and how it is written back, and one walk
// of the table reads or writes the whole file.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "kit/session/dropfiles/dropfiles.h"

namespace dropfile::table {

// What a writer has besides the session: the file as read back at close and
// the caller's minutes at that moment.
struct WriteContext {
  const TextFile& readBack;
  float minutesLeft;
};

using ReadFn = void (*)(DoorSession& session, std::string_view line);
using WriteFunction = std::string(const DoorSession& session, const WriteContext& context);

struct LineRow {
  int line;             // 1-based, the row's place in the table
  const char* content;  // what the board puts there
  ReadFn read;          // nullptr: not used by the door
  // Every line is written back: a reference, so that a row without a writer
  // does not compile (comparing a function's address with nullptr is no
  // constant expression where null checks are kept, as under
  // -fsanitize=undefined).
  WriteFunction& write;
};

template <std::size_t N>
constexpr bool rowsInOrder(const LineRow (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].line != static_cast<int>(i + 1)) return false;
  }
  return true;
}

// ---- readings ----
inline void assignNumber(float& field, double value) {
  field = static_cast<float>(value);
}
inline void assignNumber(double& field, double value) {
  field = value;
}
inline void assignNumber(std::int16_t& field, double value) {
  field = ToInt16(value);
}
inline void assignNumber(std::int32_t& field, double value) {
  field = ToInt32(value);
}

// An item into a text field (fixed-width fields cut or pad it).
template <auto Member>
void itemInto(DoorSession& session, std::string_view line) {
  session.*Member = ItemText(line);
}
// The whole line into a text field.
template <auto Member>
void lineInto(DoorSession& session, std::string_view line) {
  session.*Member = line;
}
// The leading numeric part of an item into a number field.
template <auto Member>
void numberInto(DoorSession& session, std::string_view line) {
  assignNumber(session.*Member, LeadingNumber(line));
}

// ---- written forms ----
inline std::string textValue(const std::string& text) {
  return text;
}
template <std::size_t N>
std::string textValue(const FixedText<N>& text) {
  return text.str();  // at full width, trailing blanks included
}
inline std::string numberValue(float value) {
  return PrintForm(value);
}
inline std::string numberValue(double value) {
  return PrintFormDouble(value);
}
inline std::string numberValue(std::int16_t value) {
  return PrintFormInteger(value);
}
inline std::string numberValue(std::int32_t value) {
  return PrintFormInteger(value);
}

template <auto Member>
std::string textOf(const DoorSession& session, const WriteContext&) {
  return textValue(session.*Member);
}
template <auto Member>
std::string numberOf(const DoorSession& session, const WriteContext&) {
  return numberValue(session.*Member);
}

// Values read back from the file at close.
inline const std::string& readBackLine(const WriteContext& context, int line) {
  assert(static_cast<std::size_t>(line) <= context.readBack.lines.size() &&
         "read-back file checked for its length before writing");
  return context.readBack.lines[line - 1].text;
}
template <int Line>
std::string lineReadBack(const DoorSession&, const WriteContext& context) {
  return readBackLine(context, Line);
}
template <int Line>
std::string itemReadBack(const DoorSession&, const WriteContext& context) {
  return ItemText(readBackLine(context, Line));
}
template <int Line>
std::string integerReadBack(const DoorSession&, const WriteContext& context) {
  std::int32_t value = 0;
  assignNumber(value, LeadingNumber(readBackLine(context, Line)));
  return PrintFormInteger(value);
}
template <int Line>
std::string singleReadBack(const DoorSession&, const WriteContext& context) {
  return PrintForm(static_cast<float>(LeadingNumber(readBackLine(context, Line))));
}

inline std::string minutesLeftOf(const DoorSession&, const WriteContext& context) {
  return PrintFormInteger(WholeTimeField(context.minutesLeft));
}

// ---- walks ----

// The lines of a text drop file, refused when they cannot be the kind's file.
Problem loadText(std::string_view bytes, const char* kindName, std::size_t lines, TextFile& file);

template <std::size_t N>
void readRows(const TextFile& file, const LineRow (&rows)[N], DoorSession& session) {
  for (const LineRow& row : rows) {
    if (row.read != nullptr) row.read(session, file.lines[row.line - 1].text);
  }
}

// Every line of the table in order, each ended by CR LF, then every line
// that follows the table in the file as the board wrote it: boards of today
// write more lines than the old tables know, and the board needs them back.
template <std::size_t N>
std::string writeRows(const LineRow (&rows)[N], const DoorSession& session,
                      const WriteContext& context) {
  std::string out;
  for (const LineRow& row : rows) out += row.write(session, context) + "\r\n";
  for (std::size_t i = N; i < context.readBack.lines.size(); ++i) {
    out += context.readBack.lines[i].text + "\r\n";
  }
  return out;
}

// The full name split at its first blank; a name without one is all first name.
void splitName(DoorSession& session);

}  // namespace dropfile::table
