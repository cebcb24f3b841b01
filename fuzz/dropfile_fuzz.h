// The check every drop-file target makes: the board's file is read into a
// fresh session; when the reader takes it, the port settings are derived from
// it as start-up does, the file is written back as at close, the written file
// reads again with the caller's minutes as written, and the file settles:
// writing it back once more gives the same bytes (nothing drifts from one
// call to the next of a caller who comes back through the door). One
// normalisation on the first write is allowed: fixed fields are blank-padded
// and numbers take the door's print form. Numbers the door only carries
// through may still move in their last digit (the reading of a 16-digit
// number is not exact); lines that differ only so count as settled.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/session.h"

namespace fuzzsupport {

// Two written files are the same but for numbers that differ in their last
// digits (relative difference below 1e-12).
inline bool sameButLastDigits(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const dropfile::TextFile x = dropfile::SplitLines(a);
  const dropfile::TextFile y = dropfile::SplitLines(b);
  if (x.lines.size() != y.lines.size() || x.afterText != y.afterText) return false;
  for (std::size_t i = 0; i < x.lines.size(); ++i) {
    const dropfile::TextLine& p = x.lines[i];
    const dropfile::TextLine& q = y.lines[i];
    if (p.text == q.text && p.end == q.end) continue;
    if (p.end != q.end) return false;
    const double u = dropfile::LeadingNumber(p.text);
    const double v = dropfile::LeadingNumber(q.text);
    if (u == 0 || v == 0 || !std::isfinite(u) || !std::isfinite(v)) return false;
    if (std::fabs(u - v) > 1e-12 * std::fabs(u)) return false;
  }
  return true;
}

// parse(bytes, session) -> Problem; format(readBack, session, minutesLeft, out) -> Problem.
// minutesRead: the file carries the minutes left, read back as minutesAtEntry.
template <typename Parse, typename Format>
void checkDropFile(std::string_view bytes, float minutesChange, bool minutesRead, Parse parse,
                   Format format) {
  DoorSession session;
  if (!parse(bytes, session).empty()) return;

  // The settings start-up hands the serial driver, from what the file said.
  fuzzsupport::freshDoor().session = session;
  (void)CallerPortFor(session, "", "");

  const float minutesLeft = session.minutesAtEntry + minutesChange;
  std::string written;
  require(format(bytes, session, minutesLeft, written).empty(),
          "a file the reader took is written back");
  DoorSession again;
  require(parse(written, again).empty(), "the written file reads again");
  if (minutesRead && minutesLeft >= 0 && minutesLeft <= 9999 &&
      minutesLeft == std::floor(minutesLeft)) {
    require(again.minutesAtEntry == minutesLeft,
            "the written file gives the caller's minutes back");
  }
  std::string settled;
  require(format(written, again, minutesLeft, settled).empty(), "the written file is written back");
  DoorSession third;
  require(parse(settled, third).empty(), "the file written twice reads again");
  std::string rewritten;
  require(format(settled, third, minutesLeft, rewritten).empty(),
          "the file written twice is written back");
  if (!sameButLastDigits(rewritten, settled) && std::getenv("FUZZ_TRACE") != nullptr) {
    std::fprintf(stderr, "read:\n%.*s\nwritten:\n%s\nrewritten:\n%s\n",
                 static_cast<int>(settled.size()), settled.data(), settled.c_str(),
                 rewritten.c_str());
  }
  require(sameButLastDigits(rewritten, settled),
          "the written file settles: writing it back gives the same bytes");
}

}  // namespace fuzzsupport
