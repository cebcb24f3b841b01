// The telnet layer of a caller on a TCP socket: IAC doubled on output,
// commands and option negotiation taken out of the input, and the caller's
// Enter (CR NUL or CR LF) read as one CR.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>

namespace telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;

// Telnet clients and raw terminals send Enter as CR NUL or CR LF; the door
// expects a single CR. The flag carries a CR seen at the end of one read over
// to the next.
struct CrFolder {
  bool afterCr = false;
};
// Folds the bytes in place and returns how many are left.
std::size_t foldCr(CrFolder& folder, unsigned char* bytes, std::size_t n);

// Input state of one connection: where the parser stands inside a command,
// and which options are switched on for each side.
struct Receiver {
  enum class State : unsigned char { Data, Command, Option, Sub, SubCommand };
  State state = State::Data;
  unsigned char verb = 0;
  std::bitset<256> oursOn;       // options the door performs (WILL sent)
  std::bitset<256> hisOn;        // options the client performs (DO sent)
  std::bitset<256> oursRefused;  // WONT sent for an option the door cannot perform
  std::bitset<256> hisRefused;   // DONT sent for an option the door does not let him perform
};

// Takes telnet commands out of `bytes` in place (IAC IAC becomes one 255) and
// appends the door's answers to the client's negotiation to `answers`.
// Returns how many data bytes are left. Only a request that changes an
// option's state is answered, and a refusal only once for each option: a
// client repeating a request is told nothing new, so however many requests
// it sends, the answers waiting for it stay a few hundred bytes unless it
// switches a supported option on and off without end (which the line's
// bound on what waits to be written then ends).
std::size_t receive(Receiver& receiver, unsigned char* bytes, std::size_t n, std::string& answers);

// Appends `bytes` to `out` with every IAC doubled.
void encode(const unsigned char* bytes, std::size_t n, std::string& out);

}  // namespace telnet
