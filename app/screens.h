// What the caller sees of the time bank: the menu in its full-screen and plain
// forms, the limits screens, the "Sorry" notice and the small ANSI helpers
// they share. Everything goes out through PrintCodes or WriteAt.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/bank_logic.h"

class Door;

// Each draws in the call's door, by what its caller's terminal shows.
void ClearScreen(Door& call);
void GotoRowCol(Door& call, int row, int column);
void SetAnsiColour(Door& call, int foreground, int background);
void DrawBox(Door& call, int top, int left, int bottom, int right, int foreground, int background,
             int style);
void ShowSorry(Door& call, std::string_view message);

// The minutes the menu shows: the kit's minutes left plus NetChange.
void MenuScreenFull(Door& call, const TimeBankState& state, float minutesShown);
void MenuScreenPlain(Door& call, const TimeBankState& state, float minutesShown);

void LimitsScreenPlain(Door& call, const Limits& limits);
void LimitsScreenFull(Door& call, const Limits& limits);

// The texts of the screens, formed without sending them (what the screens
// above print, line by line).
std::string FitText(std::string_view text, std::size_t width);        // filled with blanks or cut
std::string AnsiColourSequence(int foreground, int background);       // "" when out of range
std::array<std::string, 3> BoxLines(int left, int right, int style);  // top, inner, bottom
std::array<std::string, 10> MenuPlainLines(std::string_view title, std::string_view callerName,
                                           float minutesShown, float balance,
                                           float depositAllowance, float withdrawalAllowance);
std::array<std::string, 5> MenuPanelLines(std::string_view callerName, float minutesShown,
                                          float balance, float depositAllowance,
                                          float withdrawalAllowance);
// One hour row of a limits screen: hour h, its limit and that of h + 12.
std::string LimitsHourLine(const Limits& limits, int hour, std::size_t pmWidth);
