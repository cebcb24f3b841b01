// How clepsyra-accounts shows and takes names: the file holds them in code
// page 437, the sysop's terminal speaks UTF-8; and the padding of its tables,
// which counts characters, not bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace accounts {

// A code page 437 name as UTF-8 without its trailing blanks (and NULs, which
// a record that was never written holds).
std::string NameText(std::string_view stored);

// A stored name as a message quotes it: "NAME", in UTF-8.
std::string QuotedName(std::string_view stored);

// A name as the sysop types it (UTF-8) in code page 437; false when a
// character has no code page 437 byte.
bool Cp437Name(std::string_view utf8, std::string& name);

// A name as the nearest-name search compares it: ASCII letters in lower
// case, runs of blanks as one, no blank at either end.
std::string NameKey(std::string_view name);
// The edit distance between two texts (letters added, left out or changed).
std::size_t NameDistance(std::string_view a, std::string_view b);

// A to Z as a to z, every other byte as it is: the filters ignore the case
// of ASCII letters only.
std::string LowerAscii(std::string_view text);

// A UTF-8 text padded with blanks after it to width characters.
std::string PadRight(std::string text, std::size_t width);
// An ASCII text (a number) padded with blanks before it to width.
std::string PadLeft(const std::string& text, std::size_t width);

}  // namespace accounts
