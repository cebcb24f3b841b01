// Colour pairs: the local attribute, the caller's ANSI sequence and the
// current-colour fields of the session.
#include <array>
#include <cmath>

#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/terminal/terminal.h"

namespace {

// PC colours are in blue-green-red bit order, ANSI's in red-green-blue.
constexpr std::array<int, 8> kAnsiForeground = {30, 34, 32, 36, 31, 35, 33, 37};

std::string decimal(long n) {
  return TrimBoth(IntegerText(n));
}

}  // namespace

int AnsiDigit(int n) {
  if (n >= 0 && n < static_cast<int>(kAnsiForeground.size())) return kAnsiForeground[n];
  return n;
}

std::string TrimBoth(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string AnsiColorCode(float foreground, float background) {
  long f = std::lrint(foreground);
  long b = std::lrint(background);
  int intensity = 0;
  if (f > 7) {
    f -= 8;
    intensity = 1;
  }
  long fg = AnsiDigit(static_cast<int>(f));
  long bg = AnsiDigit(static_cast<int>(b)) + 10;
  // The intensity digit comes first and resets the terminal's attributes,
  // so every colour change stands on its own.
  return "\x1b[" + decimal(intensity) + ";" + decimal(fg) + ";" + decimal(bg) + "m";
}

std::string AnsiColor(Door& call, float foreground, float background) {
  if (foreground == -5) return "";
  std::string seq = AnsiColorCode(foreground, background);
  LocalColor(call, foreground, background);
  if (!CallerHasAnsi(call.session)) seq.clear();
  call.session.foreColor = foreground;
  call.session.backColor = background;
  return seq;
}
