#include "app/journal.h"

#include <charconv>

#include "platform/files/dos_files.h"

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool printableAsIs(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

std::string quotedName(std::string_view name) {
  std::string text = "\"";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (printableAsIs(c)) {
      text += ch;
    } else {
      text += "\\x";
      text += kHexDigits[c >> 4];
      text += kHexDigits[c & 0x0F];
    }
  }
  return text + "\"";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unquotedName(std::string_view text, std::string& name) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  text = text.substr(1, text.size() - 2);
  name.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
      const int high = hexValue(text[i + 2]);
      const int low = hexValue(text[i + 3]);
      if (high < 0 || low < 0) return false;
      name += static_cast<char>(high * 16 + low);
      i += 3;
    } else if (printableAsIs(c)) {
      name += text[i];
    } else {
      return false;
    }
  }
  return true;
}

// Takes "key=" and the value up to the next blank off the front of rest.
bool takeField(std::string_view& rest, std::string_view key, std::string_view& value) {
  if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 1) != "=") return false;
  rest.remove_prefix(key.size() + 1);
  const std::size_t blank = rest.find(' ');
  value = rest.substr(0, blank);
  rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
  return true;
}

bool takeNumber(std::string_view& rest, std::string_view key, long& number) {
  std::string_view value;
  if (!takeField(rest, key, value) || value.empty()) return false;
  const char* end = value.data() + value.size();
  auto [ptr, ec] = std::from_chars(value.data(), end, number);
  return ec == std::errc() && ptr == end;
}

bool shapeIs(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

}  // namespace

std::string JournalDate(std::string_view clockDate) {
  if (!shapeIs(clockDate, "99-99-9999")) return std::string(clockDate);
  return std::string(clockDate.substr(6, 4)) + "-" + std::string(clockDate.substr(0, 2)) + "-" +
         std::string(clockDate.substr(3, 2));
}

std::string FormatJournalLine(const JournalEntry& e) {
  auto number = [](long value) { return std::to_string(value); };
  return e.date + " " + e.time + " node=" + e.node + " record=" + number(e.record) +
         " before=" + number(e.before) + " after=" + number(e.after) +
         " deposited=" + number(e.deposited) + " withdrawn=" + number(e.withdrawn) +
         " net=" + number(e.net) + " outcome=" + e.outcome + " name=" + quotedName(e.name);
}

bool ParseJournalLine(std::string_view line, JournalEntry& entry, std::string& error) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  entry = JournalEntry{};
  if (line.size() < 20 || !shapeIs(line.substr(0, 10), "9999-99-99") || line[10] != ' ' ||
      !shapeIs(line.substr(11, 8), "99:99:99") || line[19] != ' ') {
    error = "no date and time at the start";
    return false;
  }
  entry.date = std::string(line.substr(0, 10));
  entry.time = std::string(line.substr(11, 8));
  std::string_view rest = line.substr(20);
  std::string_view value;
  if (!takeField(rest, "node", value) || value.empty()) {
    error = "no node";
    return false;
  }
  entry.node = std::string(value);
  struct NumberField {
    std::string_view key;
    long JournalEntry::*field;
  };
  static constexpr NumberField kNumbers[] = {
      {"record", &JournalEntry::record},       {"before", &JournalEntry::before},
      {"after", &JournalEntry::after},         {"deposited", &JournalEntry::deposited},
      {"withdrawn", &JournalEntry::withdrawn}, {"net", &JournalEntry::net},
  };
  for (const NumberField& f : kNumbers) {
    if (!takeNumber(rest, f.key, entry.*f.field)) {
      error = "no number for " + std::string(f.key);
      return false;
    }
  }
  if (!takeField(rest, "outcome", value) || value.empty()) {
    error = "no outcome";
    return false;
  }
  entry.outcome = std::string(value);
  // The name runs to the end of the line: its blanks are its own.
  if (rest.substr(0, 5) != "name=" || !unquotedName(rest.substr(5), entry.name)) {
    error = "no quoted name at the end";
    return false;
  }
  return true;
}

dosfile::FileCode AppendJournalLine(dosfile::FileTable& files, std::string_view path,
                                    const JournalEntry& entry, long& lengthBefore) {
  lengthBefore = 0;
  const int number = files.lowestFreeFileNumber();
  dosfile::FileCode code = files.openFile(number, path, dosfile::OpenMode::Binary, 0, false);
  if (code != dosfile::FileCode::Ok) return code;
  code = files.fileLength(number, lengthBefore);
  std::string text = FormatJournalLine(entry) + "\n";
  if (code == dosfile::FileCode::Ok && lengthBefore > 0) {
    // A line a crash cut short (no line end) stays as it is, to be named by
    // --check; this one starts on a line of its own.
    std::string last;
    code = files.readBytes(number, lengthBefore - 1, 1, last);
    if (code == dosfile::FileCode::Ok && last != "\n") text.insert(0, "\n");
  }
  if (code == dosfile::FileCode::Ok) {
    code = files.writeBytes(number, lengthBefore, text);
    // A full disk may take part of the line: what it took goes again.
    if (code != dosfile::FileCode::Ok) files.truncateFile(number, lengthBefore);
  }
  if (code == dosfile::FileCode::Ok) code = files.syncFile(number);
  const dosfile::FileCode closed = files.closeFile(number);
  if (code == dosfile::FileCode::Ok) code = closed;
  // A journal begun by this line (the first save, or the old one moved away)
  // is a new name in the directory, which must reach the disk too.
  if (code == dosfile::FileCode::Ok && lengthBefore == 0) code = files.syncDirectoryOf(path);
  return code;
}

dosfile::FileCode CutJournalBackTo(dosfile::FileTable& files, std::string_view path, long length) {
  const int number = files.lowestFreeFileNumber();
  dosfile::FileCode code = files.openFile(number, path, dosfile::OpenMode::Binary, 0, false);
  if (code != dosfile::FileCode::Ok) return code;
  code = files.truncateFile(number, length);
  if (code == dosfile::FileCode::Ok) code = files.syncFile(number);
  const dosfile::FileCode closed = files.closeFile(number);
  return code != dosfile::FileCode::Ok ? code : closed;
}
