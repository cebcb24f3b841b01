// The sysop's limits: the settings file "Clepsyra.shr" (30 lines) and the
// event line (line 5 of the configuration file), as the time bank reads them
// into its working limits. Whatever the lines hold, the limits must be finite
// numbers the rules can work with, the maximum balance at most 999 and each
// hourly limit a whole number a 16-bit field holds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/bank_logic.h"
#include "fuzz/fuzz_support.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::array<std::string, kSettingsLines> lines;
  for (std::string& line : lines) {
    const std::size_t end = bytes.find('\n');
    line = std::string(bytes.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bytes = end == bytes.npos ? std::string_view() : bytes.substr(end + 1);
  }

  const Limits limits = ParseSettings(lines);
  require(std::isfinite(limits.nodeCount) && std::isfinite(limits.maxBalance) &&
              std::isfinite(limits.maxDeposit) && std::isfinite(limits.maxWithdrawal),
          "the limits are finite");
  require(limits.maxBalance <= kAllowanceCap, "the maximum balance is at most 999");
  for (const float hourly : limits.hourlyLimit) {
    require(hourly == std::nearbyint(hourly) && hourly >= -32768 && hourly <= 32767,
            "an hourly limit is a whole 16-bit number");
  }
  require(limits.lockingOn == (limits.nodeCount > 1), "locking follows the node count");

  // The event line is any line of the input; the rest of the input is a clock text.
  const EventWindowSetting event = ParseEventLine(lines[0]);
  require(std::isfinite(event.eventTime) && std::isfinite(event.eventWindow),
          "the event time and window are finite");
  const float clock = ClockTextMinutes(lines[1]);
  require(std::isfinite(clock), "a clock text gives finite minutes");
  const float number = NumericValue(lines[2]);
  require(!std::isnan(number), "a numeric value is never NaN");

  // The allowances opened from these limits, for a caller whose record holds
  // the clock texts of the input.
  TimeBankState state;
  state.limits = limits;
  state.limits.event = event;
  state.startHour =
      static_cast<int>(static_cast<unsigned char>(lines[3].empty() ? 0 : lines[3][0]) % 24);
  AccountRecord record;
  record.date = lines[4].substr(0, 10);
  record.time = lines[5].substr(0, 8);
  record.hourAllowance = StoredMinutes(NumericValue(lines[6]));
  record.depositedToday = StoredMinutes(NumericValue(lines[7]));
  record.withdrawnToday = StoredMinutes(NumericValue(lines[8]));
  record.count = StoredMinutes(NumericValue(lines[9]));
  OpenAllowances(state, record, !lines[10].empty(), lines[11].substr(0, 10),
                 std::fmod(std::fabs(clock), 1440.0f));
  require(std::isfinite(state.depositAllowance) && std::isfinite(state.withdrawalAllowance),
          "the allowances are finite");
  // A session within the hour goes on with the stored allowance, which a
  // sound file never holds above 999.
  require(state.depositAllowance <= kAllowanceCap &&
              state.withdrawalAllowance <= std::max(kAllowanceCap, record.hourAllowance),
          "no allowance is above 999 or the stored one");
  MenuPassLimits(state);
  require(std::isfinite(state.depositAllowance), "the menu's pass keeps the allowance finite");
  return 0;
}
