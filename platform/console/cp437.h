// Code page 437, the PC's character set, as Unicode: what the sysop's
// terminal must show for each byte of the video buffer.
#pragma once

#include <cstdint>
#include <string>

namespace cp437 {

// The character the PC shows for a byte; the control range shows its glyphs
// (1 is a smiling face, 3 a heart), 0 shows as a blank.
char32_t toUnicode(std::uint8_t byte);
// The byte for a Unicode character, or -1 when code page 437 has none.
int fromUnicode(char32_t character);
// Appends the character of a byte encoded as UTF-8.
void appendUtf8(std::string& out, std::uint8_t byte);

}  // namespace cp437
