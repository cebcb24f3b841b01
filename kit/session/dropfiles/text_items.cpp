// Lines, items and number forms shared by the text drop files.
#include <cctype>
#include <cmath>
#include <limits>

#include "kit/numbers/numbers.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/dropfiles/line_table.h"

namespace dropfile {

namespace {
constexpr char kCtrlZ = '\x1a';
}  // namespace

TextFile SplitLines(std::string_view bytes) {
  TextFile file;
  const std::size_t stop = bytes.find(kCtrlZ);
  if (stop != bytes.npos) {
    file.afterText = std::string(bytes.substr(stop));
    bytes = bytes.substr(0, stop);
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == bytes.npos) {
      file.lines.push_back({std::string(bytes.substr(start)), ""});
      break;
    }
    // A CR and an LF side by side are one line end in either order: DOS
    // writes CR LF, and a board that puts LF CR (or mixes the two) would
    // otherwise get an empty line after every line and its fields shifted.
    // Two of the same (LF LF, CR CR) are two ends: a blank line between.
    std::size_t endLength = 1;
    if (end + 1 < bytes.size() && (bytes[end + 1] == '\r' || bytes[end + 1] == '\n') &&
        bytes[end + 1] != bytes[end])
      endLength = 2;
    file.lines.push_back(
        {std::string(bytes.substr(start, end - start)), std::string(bytes.substr(end, endLength))});
    start = end + endLength;
  }
  return file;
}

std::string JoinLines(const TextFile& file) {
  std::string bytes;
  for (const TextLine& line : file.lines) bytes += line.text + line.end;
  return bytes + file.afterText;
}

bool LooksBinary(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == kCtrlZ) return false;  // what follows is not text anyway
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) continue;
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\x1b') continue;
    return true;
  }
  return false;
}

double LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then the place of the next digit
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && scale == 0) {
      scale = 0.1;
    } else if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

std::string ItemText(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  line.remove_prefix(i);
  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return std::string(line);
}

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "COMn" (n digits), with the colon DOOR.SYS writes when colon is true.
bool isPortItem(std::string text, bool colon) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text.rfind("COM", 0) != 0) return false;
  std::string_view rest = std::string_view(text).substr(3);
  if (colon) {
    if (rest.empty() || rest.back() != ':') return false;
    rest.remove_suffix(1);
  }
  return allDigits(rest);
}

}  // namespace

std::string_view TextKindShown(std::string_view bytes) {
  if (LooksBinary(bytes)) return {};
  const TextFile file = SplitLines(bytes);
  const auto item = [&file](std::size_t line) {
    return line < file.lines.size() ? ItemText(file.lines[line].text) : std::string();
  };
  if (isPortItem(item(0), true)) return "DOOR.SYS";
  const std::string type = item(0);
  if (file.lines.size() >= 9 && file.lines.size() <= 13 && type.size() == 1 && type[0] >= '0' &&
      type[0] <= '2' && allDigits(item(1)) && allDigits(item(2)))
    return "DOOR32.SYS";
  if (file.lines.size() >= 10 && isPortItem(item(3), false)) return "DORINFOx.DEF";
  return {};
}

std::int16_t ToInt16(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<std::int16_t>::min())) {
    return std::numeric_limits<std::int16_t>::min();
  }
  if (rounded > std::numeric_limits<std::int16_t>::max()) {
    return std::numeric_limits<std::int16_t>::max();
  }
  return static_cast<std::int16_t>(rounded);
}

std::int32_t ToInt32(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(rounded);
}

std::int32_t WholeTimeField(double value) {
  if (std::isnan(value)) return 0;
  return ToInt32(std::floor(value));
}

std::string PrintForm(float value) {
  return NumberText(value) + " ";
}
std::string PrintFormDouble(double value) {
  return NumberTextDouble(value) + " ";
}
std::string PrintFormInteger(long value) {
  return IntegerText(value) + " ";
}

namespace table {

Problem loadText(std::string_view bytes, const char* kindName, std::size_t lines, TextFile& file) {
  if (LooksBinary(bytes)) {
    return std::string("is not a text file, so it cannot be a ") + kindName +
           " (is the kind keyword for this drop file right?)";
  }
  file = SplitLines(bytes);
  if (file.lines.size() < lines) {
    return std::string("is too short for a ") + kindName + ": " +
           std::to_string(file.lines.size()) + " lines, " + std::to_string(lines) + " needed!";
  }
  return {};
}

void splitName(DoorSession& session) {
  const std::size_t blank = session.userName.find(' ');
  if (blank == std::string::npos) {
    session.userFirstName = session.userName;
    session.userLastName.clear();
  } else {
    session.userFirstName = session.userName.substr(0, blank);
    session.userLastName = session.userName.substr(blank + 1);
  }
}

}  // namespace table

}  // namespace dropfile
