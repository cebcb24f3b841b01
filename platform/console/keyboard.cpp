#include "platform/console/keyboard.h"

#include <array>

#include "platform/console/cp437.h"

namespace keyboard {
namespace {

constexpr char kEsc = 0x1B;

// Escape sequences of the terminals a sysop is likely to sit at, and the PC
// key each one stands for. Where terminals agree, one row serves them all.
struct SequenceRow {
  std::string_view sequence;
  std::uint8_t scan;
};

constexpr std::array kSequences = {
    // F1-F4: xterm, tmux and screen (SS3), VT220 and rxvt (CSI n ~), the
    // Linux console (CSI [ letter, which also has F5 that way).
    SequenceRow{"\x1bOP", 59},
    SequenceRow{"\x1bOQ", 60},
    SequenceRow{"\x1bOR", 61},
    SequenceRow{"\x1bOS", 62},
    SequenceRow{"\x1b[11~", 59},
    SequenceRow{"\x1b[12~", 60},
    SequenceRow{"\x1b[13~", 61},
    SequenceRow{"\x1b[14~", 62},
    SequenceRow{"\x1b[[A", 59},
    SequenceRow{"\x1b[[B", 60},
    SequenceRow{"\x1b[[C", 61},
    SequenceRow{"\x1b[[D", 62},
    SequenceRow{"\x1b[[E", 63},
    // F5-F10: the same on all of them.
    SequenceRow{"\x1b[15~", 63},
    SequenceRow{"\x1b[17~", 64},
    SequenceRow{"\x1b[18~", 65},
    SequenceRow{"\x1b[19~", 66},
    SequenceRow{"\x1b[20~", 67},
    SequenceRow{"\x1b[21~", 68},
    // Arrows in normal and in application cursor mode.
    SequenceRow{"\x1b[A", kUp},
    SequenceRow{"\x1b[B", kDown},
    SequenceRow{"\x1b[C", kRight},
    SequenceRow{"\x1b[D", kLeft},
    SequenceRow{"\x1bOA", kUp},
    SequenceRow{"\x1bOB", kDown},
    SequenceRow{"\x1bOC", kRight},
    SequenceRow{"\x1bOD", kLeft},
    // Home and End: xterm (CSI and SS3 letters), VT220, the Linux console,
    // tmux and screen (1~ and 4~), rxvt (7~ and 8~).
    SequenceRow{"\x1b[H", kHome},
    SequenceRow{"\x1b[F", kEnd},
    SequenceRow{"\x1bOH", kHome},
    SequenceRow{"\x1bOF", kEnd},
    SequenceRow{"\x1b[1~", kHome},
    SequenceRow{"\x1b[4~", kEnd},
    SequenceRow{"\x1b[7~", kHome},
    SequenceRow{"\x1b[8~", kEnd},
    // The editing keys.
    SequenceRow{"\x1b[2~", kInsert},
    SequenceRow{"\x1b[3~", kDelete},
    SequenceRow{"\x1b[5~", kPageUp},
    SequenceRow{"\x1b[6~", kPageDown},
};

// The PC's scan codes of the letter keys, A to Z, and of the digit row.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};
// Alt with 1..9 and 0 (the PC reports these as 120..129).
constexpr std::uint8_t kAltDigitOne = 120;
constexpr std::uint8_t kAltDigitZero = 129;

// An unknown sequence longer than this is noise and is dropped.
constexpr std::size_t kLongestSequence = 32;

bool isPrefixOfSequence(std::string_view bytes) {
  for (const SequenceRow& row : kSequences)
    if (row.sequence.size() > bytes.size() && row.sequence.substr(0, bytes.size()) == bytes)
      return true;
  return false;
}

int sequenceScan(std::string_view bytes) {
  for (const SequenceRow& row : kSequences)
    if (row.sequence == bytes) return row.scan;
  return -1;
}

// Length of the UTF-8 character a lead byte starts, 0 for no lead byte.
int utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::uint8_t altScanCode(char c) {
  if (c >= 'a' && c <= 'z') return kLetterScanCodes[static_cast<std::size_t>(c - 'a')];
  if (c >= 'A' && c <= 'Z') return kLetterScanCodes[static_cast<std::size_t>(c - 'A')];
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(kAltDigitOne + (c - '1'));
  if (c == '0') return kAltDigitZero;
  return 0;
}

void KeyDecoder::feed(std::string_view bytes, double now) {
  for (char c : bytes) {
    // A sequence interrupted by silence was not a sequence.
    if (!pending_.empty()) expire(now);
    lastByte_ = now;
    feedByte(static_cast<std::uint8_t>(c));
  }
}

void KeyDecoder::expire(double now) {
  if (pending_.empty() || now - lastByte_ < kEscapeTimeout) return;
  if (pending_[0] != kEsc) {
    pending_.clear();  // half a UTF-8 character: nothing to give
    return;
  }
  const std::uint8_t alt = pending_.size() == 2 ? altScanCode(pending_[1]) : 0;
  if (alt != 0) {
    emitExtended(alt);  // ESC O with nothing after it is Alt-O
  } else {
    emit(std::string(1, kEsc));
    for (std::size_t i = 1; i < pending_.size(); ++i)
      emitOrdinary(static_cast<std::uint8_t>(pending_[i]));
  }
  pending_.clear();
}

bool KeyDecoder::nextKey(std::string& key) {
  if (keys_.empty()) return false;
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

void KeyDecoder::emitExtended(std::uint8_t scan) {
  std::string key(1, '\0');
  key += static_cast<char>(scan);
  emit(std::move(key));
}

void KeyDecoder::emitOrdinary(std::uint8_t byte) {
  switch (byte) {
    case 0:
      return;  // a NUL alone would read as the start of an extended key
    case '\r':
    case '\n':
      emit("\r");
      return;
    case 0x7F:
    case 0x08:
      emit("\b");
      return;
    default:
      if (byte >= 0x80) return;  // a stray byte of no UTF-8 character
      emit(std::string(1, static_cast<char>(byte)));
  }
}

void KeyDecoder::feedByte(std::uint8_t byte) {
  if (pending_.empty()) {
    if (byte == kEsc || utf8Length(byte) != 0) {
      pending_ += static_cast<char>(byte);
      return;
    }
    emitOrdinary(byte);
    return;
  }
  if (pending_[0] == kEsc) {
    pending_ += static_cast<char>(byte);
    decodeEscape();
    return;
  }
  if (byte >= 0x80 && byte <= 0xBF) {
    pending_ += static_cast<char>(byte);
    decodeUtf8();
    return;
  }
  pending_.clear();  // a broken UTF-8 character is dropped
  feedByte(byte);
}

void KeyDecoder::decodeUtf8() {
  const auto lead = static_cast<std::uint8_t>(pending_[0]);
  const int length = utf8Length(lead);
  if (static_cast<int>(pending_.size()) < length) return;
  char32_t c = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) c = (c << 6) | (static_cast<std::uint8_t>(pending_[i]) & 0x3F);
  pending_.clear();
  // The sysop types in the door's own character set; what it lacks is dropped.
  const int byte = cp437::fromUnicode(c);
  if (byte >= 0x80) emit(std::string(1, static_cast<char>(byte)));
}

void KeyDecoder::decodeEscape() {
  const int scan = sequenceScan(pending_);
  if (scan >= 0) {
    pending_.clear();
    emitExtended(static_cast<std::uint8_t>(scan));
    return;
  }
  if (isPrefixOfSequence(pending_)) return;
  const auto last = static_cast<std::uint8_t>(pending_.back());
  if (pending_.size() == 2) {
    pending_.clear();
    const std::uint8_t alt = altScanCode(static_cast<char>(last));
    if (alt != 0) {
      emitExtended(alt);
      return;
    }
    // ESC and then a key that makes no sequence: the ESC key, then that key.
    emit(std::string(1, kEsc));
    feedByte(last);
    return;
  }
  if (pending_[1] == '[') {
    // An unknown control sequence (a modified arrow, a mouse report) is
    // dropped whole once its final byte arrives.
    if (last >= 0x40 && last <= 0x7E) {
      pending_.clear();
      return;
    }
    if (last < 0x20 || last > 0x7E) {
      pending_.clear();
      feedByte(last);
      return;
    }
    if (pending_.size() > kLongestSequence) pending_.clear();
    return;
  }
  pending_.clear();  // an unknown SS3 sequence
}

}  // namespace keyboard
