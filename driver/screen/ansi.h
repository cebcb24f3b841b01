// The ANSI output routine of a window: an explicit state machine (states x
// byte classes -> action and next state) whose state lives in the window, so
// that a sequence may be split across two writes.
#pragma once

#include <cstdint>

namespace screen_driver {

inline constexpr int kAnsiParameters = 10;

// Parser states, numbered as the window state keeps them.
enum class ParserState : std::uint8_t { Normal = 0, Escape = 1, Csi = 2 };

struct AnsiState {
  std::uint16_t parameters[kAnsiParameters] = {};
  std::uint8_t savedCol = 0;
  std::uint8_t savedRow = 0;
  std::uint8_t colourIndex = 0;  // which "m" parameter is being applied
  std::uint8_t parameterIndex = 0;
  ParserState state = ParserState::Normal;
};

class Window;

// One character through the window's parser: text goes to the plain routine,
// a complete sequence is carried out on the window.
void writeAnsi(Window& w, std::uint8_t ch);

}  // namespace screen_driver
