// The door's number print forms: a blank before a number that is not
// negative, a minus sign before one that is. Pure functions: the drop-file
// writers, the terminal and the time bank all print numbers this way.
#pragma once

#include <string>
#include <string_view>

std::string NumberText(float value);         // single: 7 significant digits, E exponent
std::string NumberTextDouble(double value);  // double: 16 digits, D exponent
std::string IntegerText(long value);

// Bytes as capital hexadecimal digits, two a byte, for a line of text that
// must carry any byte (the call's intent file); and back, false for text
// that is not such digits.
std::string HexText(std::string_view bytes);
bool BytesOfHexText(std::string_view text, std::string& bytes);
