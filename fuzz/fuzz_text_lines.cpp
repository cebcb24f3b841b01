// The text-line reader of the DOS file services: configuration files, the
// settings file and display files are read through it, and sysops edit them
// with anything. The lines read must be the ones a plain reading of the bytes
// gives (CR LF, LF alone, a last line without an end, text ended by Ctrl-Z),
// and writing them back with CR LF must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/files/dos_files.h"

namespace {

// The target's own file table, as the door has one.
dosfile::FileTable& files() {
  static dosfile::FileTable table;
  return table;
}

std::vector<std::string> plainLines(std::string_view bytes) {
  const std::size_t stop = bytes.find('\x1a');
  if (stop != bytes.npos) bytes = bytes.substr(0, stop);
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    bytes = end == bytes.npos ? std::string_view() : bytes.substr(end + 1);
  }
  return lines;
}

std::vector<std::string> readAllLines(const std::string& name, std::size_t limit) {
  const int number = files().lowestFreeFileNumber();
  fuzzsupport::require(
      files().openFile(number, name, dosfile::OpenMode::Input, 0, false) == dosfile::FileCode::Ok,
      "the file opens for input");
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    const bool atEnd = files().atEnd(number);
    const dosfile::FileCode code = files().readLine(number, line);
    fuzzsupport::require(atEnd == (code == dosfile::FileCode::InputPastEnd),
                         "atEnd is true exactly when readLine gives 62");
    if (code == dosfile::FileCode::InputPastEnd) break;
    fuzzsupport::require(code == dosfile::FileCode::Ok, "readLine gives 0 or 62");
    fuzzsupport::require(lines.size() < limit, "readLine ends");
    lines.push_back(line);
  }
  fuzzsupport::require(files().readLine(number, line) == dosfile::FileCode::InputPastEnd,
                       "a read after the end gives 62 again");
  files().closeFile(number);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& dir = fuzzsupport::scratchDirectory();
  fuzzsupport::writeScratchFile("lines.txt", bytes);

  const std::vector<std::string> expected = plainLines(bytes);
  const std::vector<std::string> lines = readAllLines(dir + "/lines.txt", size + 2);
  fuzzsupport::require(lines == expected, "the lines are those of a plain reading");

  const int number = files().lowestFreeFileNumber();
  fuzzsupport::require(files().openFile(number, dir + "/copy.txt", dosfile::OpenMode::Output, 0,
                                        false) == dosfile::FileCode::Ok,
                       "the copy opens for output");
  for (const std::string& line : lines) {
    fuzzsupport::require(files().writeLine(number, line) == dosfile::FileCode::Ok,
                         "writeLine works");
  }
  files().closeFile(number);
  fuzzsupport::require(readAllLines(dir + "/copy.txt", size + 2) == lines,
                       "lines written with CR LF read back the same");
  return 0;
}
