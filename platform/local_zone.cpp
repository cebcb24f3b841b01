/*
 * Turns a TZif file into tables once and then answers local times from them by arithmetic alone.
 * Loading reads the file into one buffer; parsing fills the transitions, types and names, then
 * reads the footer's rule. A query picks a type by its place before the first transition, between
 * transitions, or from the last one on, where the rule decides if there is one. It then adds that
 * type's offset and splits the sum into calendar fields. Loading must have returned true before a
 * query, since a failed parse can leave the tables partly filled.
 */
#include "platform/local_zone.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace localzone {

namespace {

constexpr std::size_t kMostBytes = 8192;  // tzdata's largest zone is under 4 KB
constexpr std::int64_t kDay = 86400;

// Width 4 is sign-extended, so the bytes FF FF B9 B0 give -18000; width 8 fills the whole value.
// The caller makes sure that the bytes are there.
std::int64_t bigEndian(const std::string& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return static_cast<std::int64_t>(value);
}

// Days from 1970-01-01 to year-month-day (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // The year is counted from March, which puts the leap day at its end and lets one formula give
  // the month starts. 1970-01-01 is day 306 of year 1969: era 4, yoe 369, doe 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool leapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Seconds since 1970 as a calendar's fields, as gmtime_r gives them; by
// hand, for gmtime_r itself loads the local zone the first time it runs.
bool civilTime(std::int64_t seconds, std::tm& out) {
  std::int64_t days = seconds / kDay;
  std::int64_t rest = seconds % kDay;
  // Division truncates towards zero, so a time before 1970 borrows a day: -1 gives day -1 and
  // 86399 seconds, 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days before the division. For doe 1460, the leap day that
  // ends the fourth year, 1459 / 365 gives 3, where 1460 / 365 would already give the next year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // tm_year is an int counted from 1900; a year that does not fit is refused before the cast could
  // change it.
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return false;
  out = std::tm{};
  out.tm_year = static_cast<int>(year - 1900);
  out.tm_mon = static_cast<int>(month - 1);
  out.tm_mday = static_cast<int>(day);
  out.tm_hour = static_cast<int>(rest / 3600);
  out.tm_min = static_cast<int>(rest / 60 % 60);
  out.tm_sec = static_cast<int>(rest % 60);
  // days % 7 lies in -6..6; adding 11 makes it positive and puts day 0 on 4, Thursday.
  out.tm_wday = static_cast<int>(((days % 7) + 11) % 7);
  out.tm_yday = static_cast<int>(days - daysFromCivil(year, 1, 1));
  return true;
}

int monthDays(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The local seconds of `year` (from its 1 January, 00:00) at which a change
// falls.
std::int64_t changeSeconds(const Change& change, std::int64_t year) {
  std::int64_t day = 0;  // zero-based day of the year
  if (change.kind == 'J') {
    day = change.day - 1;
    // 'J' days never count 29 February, so J60 is 1 March in every year: zero-based day 59, or 60
    // in a leap year.
    if (leapYear(year) && change.day >= 60) ++day;
  } else if (change.kind == 'D') {
    day = change.day;
  } else {
    const std::int64_t first = daysFromCivil(year, change.month, 1);
    const int weekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // The first such weekday of the month, then whole weeks on. M3.2.0 in 2024: 1 March is a
    // Friday (5), so 1 + 2 + 7 gives Sunday the 10th. Week 5 means the last one and can pass the
    // month's end, which the loop takes back.
    int mday = 1 + (change.day - weekday + 7) % 7 + (change.week - 1) * 7;
    while (mday > monthDays(year, change.month)) mday -= 7;
    day = first + mday - 1 - daysFromCivil(year, 1, 1);
  }
  return day * kDay + change.time;
}

// POSIX TZ rule pieces: a name ("EST", "<+03>"), an offset or a time
// ("[+-]hh[:mm[:ss]]"), a change (",M3.2.0/2").
bool readName(const std::string& text, std::size_t& at, std::string& name) {
  const std::size_t begin = at;
  if (at < text.size() && text[at] == '<') {
    const std::size_t close = text.find('>', at);
    if (close == std::string::npos) return false;
    name = text.substr(at + 1, close - at - 1);
    at = close + 1;
  } else {
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])) != 0) ++at;
    name = text.substr(begin, at - begin);
  }
  return name.size() >= 3;
}

// Reads at most three digits, so value cannot overflow; a fourth digit stays in the text for the
// caller's next test to meet. No digit at all is a failure.
bool readNumber(const std::string& text, std::size_t& at, int most, int& value) {
  const std::size_t begin = at;
  value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 &&
         at - begin < 3) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  return at > begin && value <= most;
}

bool readSeconds(const std::string& text, std::size_t& at, std::int32_t& seconds) {
  int sign = 1;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    sign = text[at] == '-' ? -1 : 1;
    ++at;
  }
  int hours = 0;
  int minutes = 0;
  int secs = 0;
  if (!readNumber(text, at, 167, hours)) return false;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!readNumber(text, at, 59, minutes)) return false;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!readNumber(text, at, 59, secs)) return false;
    }
  }
  // The sign covers the whole time, not just the hours: "-3:30" gives -12600.
  seconds = sign * (hours * 3600 + minutes * 60 + secs);
  return true;
}

bool readChange(const std::string& text, std::size_t& at, Change& change) {
  if (at >= text.size() || text[at] != ',') return false;
  ++at;
  // The reset also restores the default time of 7200, so a change without a "/" part falls at
  // 02:00.
  change = Change{};
  if (at < text.size() && text[at] == 'M') {
    ++at;
    change.kind = 'M';
    if (!readNumber(text, at, 12, change.month) || change.month < 1) return false;
    if (at >= text.size() || text[at++] != '.') return false;
    if (!readNumber(text, at, 5, change.week) || change.week < 1) return false;
    if (at >= text.size() || text[at++] != '.') return false;
    if (!readNumber(text, at, 6, change.day)) return false;
  } else if (at < text.size() && text[at] == 'J') {
    ++at;
    change.kind = 'J';
    if (!readNumber(text, at, 365, change.day) || change.day < 1) return false;
  } else {
    change.kind = 'D';
    if (!readNumber(text, at, 365, change.day)) return false;
  }
  if (at < text.size() && text[at] == '/') {
    ++at;
    if (!readSeconds(text, at, change.time)) return false;
  }
  return true;
}

}  // namespace

bool Zone::loadSystem() {
  // A TZ set to the empty string counts as set too.
  if (std::getenv("TZ") != nullptr) return false;
  return load("/etc/localtime");
}

bool Zone::load(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes(kMostBytes, '\0');
  ssize_t got = 0;
  do {
    got = ::read(fd, bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  // A regular file's short read is its end; a full buffer may not be.
  if (got <= 0 || static_cast<std::size_t>(got) >= bytes.size()) return false;
  bytes.resize(static_cast<std::size_t>(got));
  return parse(bytes);
}

bool Zone::parse(const std::string& bytes) {
  *this = Zone{};
  constexpr std::size_t kHeader = 44;
  auto counts = [&](std::size_t at, std::int64_t(&n)[6]) {
    for (int i = 0; i < 6; ++i) n[i] = bigEndian(bytes, at + 20 + 4 * i, 4);
  };
  if (bytes.size() < kHeader || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2') return false;
  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  std::int64_t n[6];
  counts(0, n);
  // The bound keeps negative or huge counts out of the size sums below, which are used as unsigned
  // offsets.
  for (std::int64_t c : n)
    if (c < 0 || c > 1 << 16) return false;
  // The first block, with its 4-byte times, is only measured and skipped; the second holds the
  // same kinds of data with 8-byte times. With no times, one type and one name byte, v1 is 7 and
  // the second header starts at 51.
  const std::size_t v1 =
      static_cast<std::size_t>(n[3] * 5 + n[4] * 6 + n[5] + n[2] * 8 + n[1] + n[0]);
  std::size_t at = kHeader + v1;
  if (bytes.size() < at + kHeader || bytes.compare(at, 4, "TZif") != 0) return false;
  counts(at, n);
  for (std::int64_t c : n)
    if (c < 0 || c > 1 << 16) return false;
  const auto isut = static_cast<std::size_t>(n[0]);
  const auto isstd = static_cast<std::size_t>(n[1]);
  const auto leaps = static_cast<std::size_t>(n[2]);
  const auto times = static_cast<std::size_t>(n[3]);
  const auto typeCount = static_cast<std::size_t>(n[4]);
  const auto chars = static_cast<std::size_t>(n[5]);
  // With leap seconds the file's times would not be the plain POSIX count that civilTime splits.
  // At least one type is needed because localTime falls back on type 0.
  if (leaps != 0 || typeCount == 0) return false;
  at += kHeader;
  const std::size_t body = times * 9 + typeCount * 6 + chars + leaps * 12 + isstd + isut;
  if (bytes.size() < at + body) return false;
  for (std::size_t i = 0; i < times; ++i) transitions_.push_back(bigEndian(bytes, at + 8 * i, 8));
  at += times * 8;
  for (std::size_t i = 0; i < times; ++i) {
    const auto type = static_cast<std::uint8_t>(bytes[at + i]);
    // Checked here because localTime indexes types_ with it unchecked; the test on the
    // abbreviation below does the same for names_.
    if (type >= typeCount) return false;
    typeOf_.push_back(type);
  }
  at += times;
  for (std::size_t i = 0; i < typeCount; ++i) {
    Type type;
    type.utoff = static_cast<std::int32_t>(bigEndian(bytes, at + 6 * i, 4));
    type.dst = bytes[at + 6 * i + 4] != 0;
    type.abbreviation = static_cast<unsigned char>(bytes[at + 6 * i + 5]);
    if (type.abbreviation >= chars) return false;
    types_.push_back(type);
  }
  at += typeCount * 6;
  names_ = bytes.substr(at, chars);
  if (names_.empty() || names_.back() != '\0') names_.push_back('\0');
  at += chars + isstd + isut;
  // The footer: "\n" rule "\n", empty when the last transition holds for ever.
  if (at < bytes.size()) {
    if (bytes[at] != '\n') return false;
    const std::size_t end = bytes.find('\n', at + 1);
    if (end == std::string::npos) return false;
    const std::string rule = bytes.substr(at + 1, end - at - 1);
    if (!rule.empty() && !parseRule(rule)) return false;
  }
  return true;
}

bool Zone::parseRule(const std::string& rule) {
  std::size_t at = 0;
  std::string stdName;
  std::string dstName;
  std::int32_t west = 0;
  if (!readName(rule, at, stdName) || !readSeconds(rule, at, west)) return false;
  // POSIX counts offsets west of Greenwich as positive, utoff counts east: "EST5" gives -18000.
  ruleStd_.utoff = -west;
  ruleStd_.dst = false;
  ruleNames_ = stdName + '\0';
  hasRule_ = true;
  if (at == rule.size()) return true;
  if (!readName(rule, at, dstName)) return false;
  ruleDstType_.utoff = ruleStd_.utoff + 3600;
  ruleDstType_.dst = true;
  // The second name starts just after the first one's NUL: for "EST5EDT" at 4. Its offset, unless
  // the rule gives one, is an hour ahead of standard time, here -14400.
  ruleDstType_.abbreviation = ruleNames_.size();
  ruleNames_ += dstName + '\0';
  if (at < rule.size() && rule[at] != ',') {
    if (!readSeconds(rule, at, west)) return false;
    ruleDstType_.utoff = -west;
  }
  // Without its changes the rule would leave them to the C library's
  // defaults: this reader says no instead.
  if (!readChange(rule, at, start_) || !readChange(rule, at, end_) || at != rule.size()) {
    return false;
  }
  ruleDst_ = true;
  return true;
}

bool Zone::withType(std::time_t t, const Type& type, std::tm& out) const {
  if (!civilTime(static_cast<std::int64_t>(t) + type.utoff, out)) return false;
  out.tm_isdst = type.dst ? 1 : 0;
  out.tm_gmtoff = type.utoff;
  return true;
}

bool Zone::fromRule(std::time_t t, std::tm& out) const {
  const Type* type = &ruleStd_;
  if (ruleDst_) {
    // The changes of t's year (by universal time, as the C library counts
    // it), each at the local time the clocks show before it.
    std::tm utc{};
    if (!civilTime(t, utc)) return false;
    const std::int64_t year = utc.tm_year + 1900LL;
    const std::int64_t yearStart = daysFromCivil(year, 1, 1) * kDay;
    // Each change is written in the clock time in force before it, so the start takes off the
    // standard offset and the end the daylight one. For EST5EDT both changes at 02:00 become 07:00
    // and 06:00 universal time.
    const std::int64_t start = yearStart + changeSeconds(start_, year) - ruleStd_.utoff;
    const std::int64_t end = yearStart + changeSeconds(end_, year) - ruleDstType_.utoff;
    // A start later than the end means that daylight time runs over the new year, as in the
    // southern hemisphere.
    const bool dst = start > end ? (t < end || t >= start) : (t >= start && t < end);
    if (dst) type = &ruleDstType_;
  }
  if (!withType(t, *type, out)) return false;
  // Set after withType, which clears the whole of out. The pointer leads into this Zone's own
  // string, so it holds only while the Zone lives and is not loaded again.
  out.tm_zone = ruleNames_.c_str() + type->abbreviation;
  return true;
}

bool Zone::localTime(std::time_t t, std::tm& out) const {
  if (types_.empty()) return false;
  if (transitions_.empty() || t < transitions_.front()) {
    // Before the first change: the first type that is no daylight time.
    std::size_t i = 0;
    while (i < types_.size() && types_[i].dst) ++i;
    // When every type is daylight time, the first one serves.
    if (i == types_.size()) i = 0;
    if (!withType(t, types_[i], out)) return false;
    out.tm_zone = names_.c_str() + types_[i].abbreviation;
    return true;
  }
  if (t >= transitions_.back() && hasRule_) return fromRule(t, out);
  const auto after =
      std::upper_bound(transitions_.begin(), transitions_.end(), static_cast<std::int64_t>(t));
  // upper_bound finds the first transition after t, so the one before it is in force; a t equal to
  // a transition already takes the new type. The search relies on the file's ascending order.
  const Type& type = types_[typeOf_[static_cast<std::size_t>(after - transitions_.begin()) - 1]];
  if (!withType(t, type, out)) return false;
  out.tm_zone = names_.c_str() + type.abbreviation;
  return true;
}

}  // namespace localzone
