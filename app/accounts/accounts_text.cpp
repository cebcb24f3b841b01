#include "app/accounts/accounts_text.h"

#include <algorithm>
#include <cstdint>

#include "kit/session/trailing_blanks.h"
#include "platform/console/cp437.h"

namespace accounts {

namespace {

// Decodes one UTF-8 character at text[i]; U+FFFD (never in code page 437)
// for a malformed one.
char32_t nextCharacter(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t c = lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return c;
}

// Width of a UTF-8 text in characters.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string NameText(std::string_view stored) {
  std::string text;
  for (char c : WithoutTrailingPadding(stored))
    cp437::appendUtf8(text, static_cast<std::uint8_t>(c));
  return text;
}

std::string QuotedName(std::string_view stored) {
  return "\"" + NameText(stored) + "\"";
}

bool Cp437Name(std::string_view utf8, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = nextCharacter(utf8, i);
    // Plain ASCII is itself; the control range's glyphs are not taken back
    // into control bytes, which no caller's name holds.
    const int byte = c < 0x80 ? static_cast<int>(c) : cp437::fromUnicode(c);
    if (byte < 0 || (c >= 0x80 && byte < 0x20)) return false;
    name += static_cast<char>(byte);
  }
  return true;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string PadRight(std::string text, std::size_t width) {
  const std::size_t have = characters(text);
  if (have < width) text.append(width - have, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace accounts
