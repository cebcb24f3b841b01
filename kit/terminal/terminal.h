// Everything the caller and the sysop see and type passes here.
#pragma once

#include <string>
#include <string_view>

// Output core.
void DoorPrint(std::string_view text, float beep, float lineEnds, float colour);
void PrintCodes(std::string_view text, float lineEnds);
void EmitText(std::string_view text);
void ModemSend(std::string_view text);
void DrainOutput();
void CarrierCheck(int& result);
[[noreturn]] void CarrierLost();
void DoorDelay(float seconds);
void ModemKeyCount(int& count);
void ModemGetKey(std::string& key);
void LocalPrint(std::string_view text, float lineEnd);
void LocalColor(float foreground, float background);
void LocalLocate(float row, float column);
void LocalTab(float column);
void DoorLocate(float row, float column);
void DoorCls();
void NewLines(float n);
void EraseLine();
void EraseToColumn(float column);
void BackSpace(std::string& buffer);
void EchoKey(std::string_view key);
void DoorBeep();

// Colour.
std::string AnsiColor(float foreground, float background);
std::string AnsiColorCode(float foreground, float background);
int AnsiDigit(int n);
std::string TrimBoth(std::string_view text);

// Number print forms of the door (a blank before a non-negative number).
std::string NumberText(float value);        // single: 7 significant digits, E exponent
std::string NumberTextDouble(double value);  // double: 16 digits, D exponent
std::string IntegerText(long value);

// Macros.
std::string ExpandMacro(std::string_view span);

// Display files and the pause prompts.
void TextService();
void DisplayFile(std::string& name, float ansiChoice, float moreChoice, float pauseChoice);
void LocalKey(int& got, std::string& key);

// Keyboard input and warnings.
void DoorInput(std::string_view prompt, float lineEnds, float maxLength, float colour);
std::string RemoteKey();
void TimeWarnings(float minutes);

// Sysop functions.
void SysopKey(std::string_view key, double& deadline);
void SaveScreen();
void RestoreScreen();
void ChatWrap();

// Positioned text.
void WriteAt(std::string_view text, float row, float column, float foreground, float background);
