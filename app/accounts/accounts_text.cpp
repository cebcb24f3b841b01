#include "app/accounts/accounts_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/record/trailing_blanks.h"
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
  // A name that is no UTF-8 at all is the file's own bytes, as a sysop
  // copies them from the file or a board's log (code page 437): taken as
  // they are.
  bool valid = true;
  for (std::size_t i = 0; i < utf8.size() && valid;) valid = nextCharacter(utf8, i) != 0xFFFD;
  if (!valid) {
    if (std::any_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return false;
    name = std::string(utf8);
    return true;
  }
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

std::string NameKey(std::string_view name) {
  std::string key;
  for (const char c : name) {
    if (c == ' ' || c == '\0') {
      if (!key.empty() && key.back() != ' ') key += ' ';
      continue;
    }
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

std::size_t NameDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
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
