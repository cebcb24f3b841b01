// The machine's local time zone, read from its TZif file in one open, one
// read and one close. The C library reads the same file through stdio at the
// first local time (seven calls: two stats, a seek back and a second read),
// and the door's start asks for the local time before its first byte. What
// this reader does not know for certain (TZ set, leap seconds, a rule it
// cannot parse) it refuses, and the caller asks localtime_r instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace localzone {

// A daylight-saving change of a POSIX TZ rule ("M3.2.0/2", "J60", "59").
struct Change {
  char kind = 'M';  // 'M' month.week.day, 'J' day 1-365 without Feb 29, 'D' day 0-365
  int month = 0;
  int week = 0;
  int day = 0;
  std::int32_t time = 7200;  // local seconds after midnight
};

class Zone {
 public:
  // Loads the zone the C library would use: /etc/localtime while TZ is
  // unset. False when TZ is set or the file is missing or not understood.
  bool loadSystem();
  // Loads the TZif file at path (version 2 or later, no leap seconds).
  bool load(const char* path);
  // Loads a TZif file's bytes.
  bool parse(const std::string& bytes);
  // t as localtime_r gives it for this zone (time fields, tm_isdst,
  // tm_gmtoff, tm_zone); false if t is outside what the zone can say.
  bool localTime(std::time_t t, std::tm& out) const;

 private:
  struct Type {
    std::int32_t utoff = 0;
    bool dst = false;
    std::size_t abbreviation = 0;  // into names_
  };
  bool parseRule(const std::string& rule);
  bool fromRule(std::time_t t, std::tm& out) const;
  bool withType(std::time_t t, const Type& type, std::tm& out) const;

  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> typeOf_;
  std::vector<Type> types_;
  std::string names_;  // the abbreviations, NUL-separated
  // The rule after the last transition (the file's footer).
  bool hasRule_ = false;
  bool ruleDst_ = false;
  Type ruleStd_;
  Type ruleDstType_;
  Change start_;
  Change end_;
  std::string ruleNames_;  // the rule's two abbreviations, NUL-separated
};

}  // namespace localzone
