// The sysop's keyboard: bytes from a terminal turned into PC keys. An
// ordinary key is one character (Enter gives CR, Backspace gives BS); an
// extended key is NUL followed by its scan code (F1 59, Alt-X 45, Up 72).
// Pure: fed with bytes and the monotonic time they arrived, so a lone ESC can
// be told from the start of a sequence by the silence after it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace keyboard {

// Silence after an ESC that makes it the ESC key rather than a sequence.
inline constexpr double kEscapeTimeout = 0.05;

// PC scan codes of the extended keys.
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;

// The scan code of Alt with a letter or digit, or 0 for any other character.
std::uint8_t altScanCode(char c);

class KeyDecoder {
 public:
  // Bytes as they came from the terminal, at monotonic time now.
  void feed(std::string_view bytes, double now);
  // Settles a sequence that stopped short: after the timeout, a lone ESC is
  // the ESC key, ESC + letter is Alt + letter.
  void expire(double now);
  // The next decoded key, if any.
  bool nextKey(std::string& key);
  // True while bytes wait for the rest of a sequence.
  bool waiting() const { return !pending_.empty(); }

 private:
  void feedByte(std::uint8_t byte);
  void decodeEscape();
  void decodeUtf8();
  void emit(std::string key) { keys_.push_back(std::move(key)); }
  void emitExtended(std::uint8_t scan);
  void emitOrdinary(std::uint8_t byte);

  std::string pending_;  // an escape sequence or a UTF-8 character under way
  double lastByte_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace keyboard
