// The kit's interface over the running door: each name as the kit's users
// call it, one line over the form that takes the call's door.
#include <string>
#include <string_view>

#include "kit/door/door.h"
#include "kit/terminal/terminal.h"

void DoorPrint(std::string_view text, float beep, float lineEnds, float colour) {
  DoorPrint(TheDoor(), text, beep, lineEnds, colour);
}
void PrintCodes(std::string_view text, float lineEnds) {
  PrintCodes(TheDoor(), text, lineEnds);
}
void EmitText(std::string_view text) {
  EmitText(TheDoor(), text);
}
void ModemSend(std::string_view text) {
  ModemSend(TheDoor(), text);
}
void DrainOutput() {
  DrainOutput(TheDoor());
}
void CarrierCheck(int& result) {
  CarrierCheck(TheDoor(), result);
}
[[noreturn]] void CarrierLost() {
  CarrierLost(TheDoor());
}
void DoorDelay(float seconds) {
  DoorDelay(TheDoor(), seconds);
}
void ModemKeyCount(int& count) {
  ModemKeyCount(TheDoor(), count);
}
void ModemGetKey(std::string& key) {
  ModemGetKey(TheDoor(), key);
}
void LocalPrint(std::string_view text, float lineEnd) {
  LocalPrint(TheDoor(), text, lineEnd);
}
void LocalColor(float foreground, float background) {
  LocalColor(TheDoor(), foreground, background);
}
void LocalLocate(float row, float column) {
  LocalLocate(TheDoor(), row, column);
}
void LocalTab(float column) {
  LocalTab(TheDoor(), column);
}
void DoorLocate(float row, float column) {
  DoorLocate(TheDoor(), row, column);
}
void DoorCls() {
  DoorCls(TheDoor());
}
void NewLines(float n) {
  NewLines(TheDoor(), n);
}
void EraseLine() {
  EraseLine(TheDoor());
}
void EraseToColumn(float column) {
  EraseToColumn(TheDoor(), column);
}
void BackSpace(std::string& buffer) {
  BackSpace(TheDoor(), buffer);
}
void EchoKey(std::string_view key) {
  EchoKey(TheDoor(), key);
}
void DoorBeep() {
  DoorBeep(TheDoor());
}
std::string AnsiColor(float foreground, float background) {
  return AnsiColor(TheDoor(), foreground, background);
}
std::string ExpandMacro(std::string_view span) {
  return ExpandMacro(TheDoor(), span);
}
int FileExists(std::string_view name) {
  return FileExists(TheDoor(), name);
}
void TextService() {
  TextService(TheDoor());
}
void DisplayFile(std::string& name, float ansiChoice, float moreChoice, float pauseChoice) {
  DisplayFile(TheDoor(), name, ansiChoice, moreChoice, pauseChoice);
}
void LocalKey(int& got, std::string& key) {
  LocalKey(TheDoor(), got, key);
}
void ReportMissingFile() {
  ReportMissingFile(TheDoor());
}
void SetFailureHandler(void (*handler)(dosfile::FileCode code)) {
  SetFailureHandler(TheDoor(), handler);
}
void ReportFailure(dosfile::FileCode code) {
  ReportFailure(TheDoor(), code);
}
void TellSysop(std::string_view text) {
  TellSysop(TheDoor(), text);
}
void LogForSysop(std::string_view text) {
  LogForSysop(TheDoor(), text);
}
std::string RemoteKey() {
  return RemoteKey(TheDoor());
}
void TimeWarnings(float minutes) {
  TimeWarnings(TheDoor(), minutes);
}
void SysopKey(std::string_view key, double& deadline) {
  SysopKey(TheDoor(), key, deadline);
}
dosfile::FileCode SaveScreen() {
  return SaveScreen(TheDoor());
}
dosfile::FileCode RestoreScreen() {
  return RestoreScreen(TheDoor());
}
void ChatWrap() {
  ChatWrap(TheDoor());
}
void WriteAt(std::string_view text, float row, float column, float foreground, float background) {
  WriteAt(TheDoor(), text, row, column, foreground, background);
}
void DrawStatusLine() {
  DrawStatusLine(TheDoor());
}
std::string FileFailureText(dosfile::FileCode code, std::string_view doing, std::string_view name) {
  return FileFailureText(TheDoor().files.lastFailure(), code, doing, name);
}
