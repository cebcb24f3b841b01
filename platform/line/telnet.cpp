#include "platform/line/telnet.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace telnet {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;

// Options the door agrees to perform itself: it echoes the caller's keys and
// needs no go-ahead, so clients switch to character mode; binary is harmless.
constexpr std::array<unsigned char, 3> kOurOptions = {0 /*BINARY*/, 1 /*ECHO*/, 3 /*SGA*/};
// Options the door lets the client perform.
constexpr std::array<unsigned char, 2> kHisOptions = {0 /*BINARY*/, 3 /*SGA*/};

template <std::size_t N>
constexpr bool supported(const std::array<unsigned char, N>& table, unsigned char option) {
  return std::find(table.begin(), table.end(), option) != table.end();
}

void answer(std::string& answers, unsigned char verb, unsigned char option) {
  answers.push_back(static_cast<char>(kIac));
  answers.push_back(static_cast<char>(verb));
  answers.push_back(static_cast<char>(option));
}

// Answers only requests that change an option's state, so that two sides
// that both answer everything cannot loop, and refuses an option once: the
// client knows the answer from then on, and a client that asks again and
// again (without reading) must not make the door queue an answer for each.
void negotiate(Receiver& r, unsigned char verb, unsigned char option, std::string& answers) {
  switch (verb) {
    case kDo:
      if (!supported(kOurOptions, option)) {
        if (!r.oursRefused[option]) answer(answers, kWont, option);
        r.oursRefused[option] = true;
      } else if (!r.oursOn[option]) {
        r.oursOn[option] = true;
        answer(answers, kWill, option);
      }
      break;
    case kDont:
      if (r.oursOn[option]) {
        r.oursOn[option] = false;
        answer(answers, kWont, option);
      }
      break;
    case kWill:
      if (!supported(kHisOptions, option)) {
        if (!r.hisRefused[option]) answer(answers, kDont, option);
        r.hisRefused[option] = true;
      } else if (!r.hisOn[option]) {
        r.hisOn[option] = true;
        answer(answers, kDo, option);
      }
      break;
    case kWont:
      if (r.hisOn[option]) {
        r.hisOn[option] = false;
        answer(answers, kDont, option);
      }
      break;
    default:
      break;
  }
}

}  // namespace

std::size_t foldCr(CrFolder& folder, unsigned char* bytes, std::size_t n) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    if (folder.afterCr && (c == 0 || c == kLf)) {
      folder.afterCr = false;
      continue;
    }
    folder.afterCr = c == kCr;
    bytes[out++] = c;
  }
  return out;
}

std::size_t receive(Receiver& r, unsigned char* bytes, std::size_t n, std::string& answers) {
  using State = Receiver::State;
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = bytes[i];
    switch (r.state) {
      case State::Data:
        if (c == kIac) {
          r.state = State::Command;
        } else {
          bytes[out++] = c;
        }
        break;
      case State::Command:
        if (c == kIac) {
          bytes[out++] = c;
          r.state = State::Data;
        } else if (c >= kWill && c <= kDont) {
          r.verb = c;
          r.state = State::Option;
        } else if (c == kSb) {
          r.state = State::Sub;
        } else {
          // NOP, GA, AYT, a stray SE and the rest carry nothing for the door.
          r.state = State::Data;
        }
        break;
      case State::Option:
        negotiate(r, r.verb, c, answers);
        r.state = State::Data;
        break;
      case State::Sub:
        if (c == kIac) r.state = State::SubCommand;
        break;
      case State::SubCommand:
        r.state = c == kSe ? State::Data : State::Sub;
        break;
    }
  }
  return out;
}

void encode(const unsigned char* bytes, std::size_t n, std::string& out) {
  // Text has few IACs: whole runs between them are appended at once.
  const auto* p = bytes;
  const auto* const end = bytes + n;
  while (p < end) {
    const auto* iac =
        static_cast<const unsigned char*>(std::memchr(p, kIac, static_cast<std::size_t>(end - p)));
    const auto* upTo = iac == nullptr ? end : iac + 1;
    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(upTo - p));
    if (iac != nullptr) out.push_back(static_cast<char>(kIac));
    p = upTo;
  }
}

}  // namespace telnet
