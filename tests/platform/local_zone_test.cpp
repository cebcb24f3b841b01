// The zone reader against the C library's own local time: every zone the
// machine has, and zones made here for the rule kinds tzdata seldom uses;
// and the files it must refuse, so that localtime_r answers for them.
#include "platform/local_zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// TZ for the C library while a test runs; put back after it.
class TzScope {
 public:
  explicit TzScope(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~TzScope() {
    if (hadOld_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TzScope(const TzScope&) = delete;
  TzScope& operator=(const TzScope&) = delete;

 private:
  std::string saved_;
  bool hadOld_ = false;
};

// The instants where zone and C library are compared: 1901 to 2100, a week
// and an hour apart, so that they fall on every weekday and hour.
std::vector<std::time_t> instants() {
  std::vector<std::time_t> out;
  for (std::int64_t t = -2177452800LL; t < 4102444800LL; t += 7 * 86400 + 3607) out.push_back(t);
  return out;
}

// The first instant where the zone and localtime_r differ, in words; empty
// when they agree at every one.
std::string firstDifference(const localzone::Zone& zone) {
  for (std::time_t t : instants()) {
    std::tm ours{};
    std::tm theirs{};
    if (!zone.localTime(t, ours)) return "no local time for " + std::to_string(t);
    localtime_r(&t, &theirs);
    if (ours.tm_year != theirs.tm_year || ours.tm_mon != theirs.tm_mon ||
        ours.tm_mday != theirs.tm_mday || ours.tm_hour != theirs.tm_hour ||
        ours.tm_min != theirs.tm_min || ours.tm_sec != theirs.tm_sec ||
        ours.tm_wday != theirs.tm_wday || ours.tm_yday != theirs.tm_yday ||
        ours.tm_isdst != theirs.tm_isdst || ours.tm_gmtoff != theirs.tm_gmtoff ||
        std::strcmp(ours.tm_zone, theirs.tm_zone) != 0) {
      return "at " + std::to_string(t) + ": " + std::to_string(ours.tm_hour) + ":" +
             std::to_string(ours.tm_min) + " " + ours.tm_zone + ", the C library " +
             std::to_string(theirs.tm_hour) + ":" + std::to_string(theirs.tm_min) + " " +
             theirs.tm_zone;
    }
  }
  return {};
}

void putBigEndian(std::string& out, std::int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A version 2 TZif file: one transition at `at` to a type of `utoff`
// seconds named `name`, then `rule` for what follows. `leaps` leap-second
// records make it one the reader refuses.
std::string tzif(std::int64_t at, std::int32_t utoff, const std::string& name,
                 const std::string& rule, int leaps = 0, char version = '2') {
  auto header = [&](int timeCount) {
    std::string h = "TZif";
    h += version;
    h += std::string(15, '\0');
    for (int count : {0, 0, leaps, timeCount, 1, static_cast<int>(name.size() + 1)})
      putBigEndian(h, count, 4);
    return h;
  };
  std::string v1 = header(0);
  putBigEndian(v1, utoff, 4);
  v1 += '\0';
  v1 += '\0';
  v1 += name + '\0';
  v1 += std::string(static_cast<std::size_t>(leaps) * 8, '\0');
  std::string out = v1 + header(1);
  putBigEndian(out, at, 8);
  out += '\0';
  putBigEndian(out, utoff, 4);
  out += '\0';
  out += '\0';
  out += name + '\0';
  out += std::string(static_cast<std::size_t>(leaps) * 12, '\0');
  return out + "\n" + rule + "\n";
}

TEST(LocalZoneTest, EveryZoneOfTheMachineAgreesWithTheCLibrary) {
  const std::filesystem::path root = "/usr/share/zoneinfo";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no zoneinfo on this machine";
  int zones = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    localzone::Zone zone;
    if (!zone.load(entry.path().c_str())) continue;  // not TZif, or with leap seconds
    TzScope tz(":" + entry.path().string());
    EXPECT_EQ(firstDifference(zone), "") << entry.path();
    ++zones;
  }
  EXPECT_GT(zones, 100);
}

// Rules as a footer, past a transition in 1970, against the C library
// reading the same rule from TZ: the change kinds (day of a month's week,
// Julian day without 29 February, day counted from zero), a southern
// summer across the new year, changes at negative and late hours, names in
// angle brackets, a daylight offset of its own.
TEST(LocalZoneTest, FooterRulesAgreeWithTheCLibrary) {
  const char* rules[] = {
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "EST5EDT,M3.2.0,M11.1.0",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",
      "<+03>-3",
      "XST3XDT,J60/1,J300/2",
      "YST-2YDT-3,59/-1,299/26",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
  };
  for (const char* rule : rules) {
    localzone::Zone zone;
    ASSERT_TRUE(zone.parse(tzif(0, 0, "UTC", rule))) << rule;
    TzScope tz(rule);
    std::string difference;
    for (std::time_t t : instants()) {
      if (t < 0) continue;
      std::tm ours{};
      std::tm theirs{};
      ASSERT_TRUE(zone.localTime(t, ours)) << rule;
      localtime_r(&t, &theirs);
      if (ours.tm_hour != theirs.tm_hour || ours.tm_mday != theirs.tm_mday ||
          ours.tm_isdst != theirs.tm_isdst || ours.tm_gmtoff != theirs.tm_gmtoff ||
          std::strcmp(ours.tm_zone, theirs.tm_zone) != 0) {
        difference = "at " + std::to_string(t);
        break;
      }
    }
    EXPECT_EQ(difference, "") << rule;
  }
}

TEST(LocalZoneTest, WhatItCannotBeSureOfIsRefused) {
  struct Row {
    const char* what;
    std::string bytes;
  };
  const std::string good = tzif(0, 3600, "CET", "CET-1");
  const Row rows[] = {
      {"a version 1 file", tzif(0, 3600, "CET", "CET-1", 0, '\0')},
      {"leap seconds", tzif(0, 3600, "CET", "CET-1", 1)},
      {"a cut file", good.substr(0, good.size() - 20)},
      {"no TZif", "TZxf" + good.substr(4)},
      {"a rule without its changes", tzif(0, 3600, "CET", "CET-1CEST")},
      {"a rule it cannot read", tzif(0, 3600, "CET", "CET-1CEST,M13.1.0,M10.5.0")},
  };
  for (const Row& row : rows) {
    localzone::Zone zone;
    EXPECT_FALSE(zone.parse(row.bytes)) << row.what;
  }
  localzone::Zone zone;
  EXPECT_TRUE(zone.parse(good));
}

TEST(LocalZoneTest, TheSystemZoneIsLeftToTheCLibraryWhileTzIsSet) {
  TzScope tz("UTC0");
  localzone::Zone zone;
  EXPECT_FALSE(zone.loadSystem());
}

}  // namespace
