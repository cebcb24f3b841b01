// WWIV's user.lst: the pure half, over bytes.
#include "kit/session/wwiv_user.h"

#include <cmath>
#include <string>

#include "kit/session/dropfiles/dropfiles.h"

namespace wwiv {

namespace {

// A float holds every whole number of seconds up to 2^24 (194 days) exactly;
// past that an added minute could come out as some other number of seconds.
// (WWIV itself only ever adds whole seconds.)
constexpr double kExactSeconds = 16777216.0;

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Line `number` (from 1) of a text file, or nullptr when it has fewer lines.
const std::string* lineOf(const dropfile::TextFile& file, std::size_t number) {
  return number <= file.lines.size() ? &file.lines[number - 1].text : nullptr;
}

Problem placeFrom(std::string_view bytes, std::string_view fileName, std::size_t userLine,
                  std::size_t dirLine, CallerPlace& place) {
  const dropfile::TextFile file = dropfile::SplitLines(bytes);
  const std::string* user = lineOf(file, userLine);
  const std::string* dir = lineOf(file, dirLine);
  if (user == nullptr || dir == nullptr) {
    return std::string(fileName) + " has no line " + std::to_string(dirLine) +
           " (WWIV's data directory): not a file of WWIV 5";
  }
  const double number = dropfile::LeadingNumber(*user);
  if (number < 1 || number != std::floor(number) || number > 65535) {
    return std::string(fileName) + " line " + std::to_string(userLine) + " ( " +
           dropfile::ItemText(*user) + " ) is no WWIV user number";
  }
  place.userNumber = static_cast<long>(number);
  place.dataDir = dropfile::ItemText(*dir);
  if (place.dataDir.empty()) {
    return std::string(fileName) + " line " + std::to_string(dirLine) +
           " (WWIV's data directory) is empty";
  }
  return {};
}

}  // namespace

Problem PlaceFromDoorSys(std::string_view bytes, CallerPlace& place) {
  return placeFrom(bytes, "DOOR.SYS", 26, 33, place);
}

Problem PlaceFromChainTxt(std::string_view bytes, CallerPlace& place) {
  return placeFrom(bytes, "chain.txt", 1, 18, place);
}

std::string UserListPath(std::string_view dataDir) {
  std::string path(dataDir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + "user.lst";
}

std::string FieldText(std::string_view record, const UserField& field) {
  const std::string_view bytes = record.substr(field.offset, field.width);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

long SecondsOf(float netMinutes) {
  return std::lround(static_cast<double>(netMinutes) * 60.0);
}

Problem PlanExtraTime(long fileLength, std::string_view record, long userNumber,
                      std::string_view callerName, long seconds, RecordEdit& edit) {
  const std::string who = "user " + std::to_string(userNumber);
  // WWIV's own test: the file must hold the whole record.
  const long records = fileLength / static_cast<long>(kRecordLength);
  if (userNumber < 1 || userNumber >= records || record.size() != kRecordLength) {
    return "has no record of " + who + " (" + std::to_string(records > 0 ? records - 1 : 0) +
           " users)";
  }
  const std::string name = FieldText(record, kName);
  const std::string realName = FieldText(record, kRealName);
  const bool isCaller = !callerName.empty() && (sameIgnoringCase(callerName, name) ||
                                                sameIgnoringCase(callerName, realName));
  if (!isCaller) {
    return "record of " + who + " is " + (name.empty() ? "empty" : "\"" + name + "\"") +
           ", not the caller \"" + std::string(callerName) + "\"";
  }
  const float now = dropfile::SingleValue(record.substr(kExtraTime.offset, kExtraTime.width));
  if (!std::isfinite(now)) return "record of " + who + " has an extratime that is no number";
  const double after = static_cast<double>(now) + static_cast<double>(seconds);
  if (std::fabs(after) > kExactSeconds) {
    return "record of " + who + " would get an extratime of " + std::to_string(after) +
           " seconds, more than it holds exactly";
  }
  edit.offset =
      userNumber * static_cast<long>(kRecordLength) + static_cast<long>(kExtraTime.offset);
  edit.bytes = dropfile::SingleBytes(static_cast<float>(after));
  return {};
}

}  // namespace wwiv
