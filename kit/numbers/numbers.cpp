// The door's number print forms: a blank before a number that is not
// negative, no decimal point for a whole number, no leading zero before the
// point of a fraction, and an exponent form for numbers too large for the
// precision (E for single, D for double precision).
#include "kit/numbers/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string basicNumber(double value, int digits, char exponentLetter) {
  if (value == 0 || !std::isfinite(value)) return " 0";
  std::string sign = value < 0 ? "-" : " ";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(value));
  // buf holds d.ddd...e[+-]xx: the rounded significant digits and the exponent.
  std::string text(buf);
  std::size_t e = text.find('e');
  std::string mantissa;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') mantissa += text[i];
  int exponent = std::atoi(text.c_str() + e + 1);
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  int count = static_cast<int>(mantissa.size());
  int places = count - 1 - exponent;  // digits after the point in the fixed form

  if (exponent < digits && places <= digits) {
    if (exponent >= 0) {
      std::string whole = mantissa.substr(0, std::min<std::size_t>(count, exponent + 1));
      while (static_cast<int>(whole.size()) < exponent + 1) whole += '0';
      std::string fraction = count > exponent + 1 ? mantissa.substr(exponent + 1) : "";
      return sign + whole + (fraction.empty() ? "" : "." + fraction);
    }
    return sign + "." + std::string(-exponent - 1, '0') + mantissa;
  }
  std::string out = sign + mantissa.substr(0, 1);
  if (count > 1) out += "." + mantissa.substr(1);
  char exp[16];
  std::snprintf(exp, sizeof exp, "%c%c%02d", exponentLetter, exponent < 0 ? '-' : '+',
                std::abs(exponent));
  return out + exp;
}

}  // namespace

std::string NumberText(float value) {
  return basicNumber(value, 7, 'E');
}

std::string NumberTextDouble(double value) {
  return basicNumber(value, 16, 'D');
}

std::string IntegerText(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string HexText(std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    text += kDigits[c >> 4];
    text += kDigits[c & 0x0F];
  }
  return text;
}

bool BytesOfHexText(std::string_view text, std::string& bytes) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}
