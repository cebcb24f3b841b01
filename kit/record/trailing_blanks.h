// Fixed-width text fields without the padding after their text. Two rules,
// kept apart on purpose: the door's own files pad with blanks only, so a NUL
// there is part of the field and stays; a board's binary drop file may leave
// a field NUL-filled, and the door's fields start NUL-filled until assigned,
// so there NULs are padding too.
#pragma once

#include <string_view>

// The text without its trailing blanks.
constexpr std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The text without its trailing blanks and NULs.
constexpr std::string_view WithoutTrailingPadding(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}
