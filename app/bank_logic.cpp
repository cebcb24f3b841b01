#include "app/bank_logic.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "kit/record/trailing_blanks.h"

namespace {

std::string& textField(AccountRecord& record, AccountField field) {
  switch (field) {
    case AccountField::Name:
      return record.name;
    case AccountField::Date:
      return record.date;
    default:
      assert(field == AccountField::Time && "not a text field");
      return record.time;
  }
}

float& numberField(AccountRecord& record, AccountField field) {
  switch (field) {
    case AccountField::Count:
      return record.count;
    case AccountField::HourAllowance:
      return record.hourAllowance;
    case AccountField::DepositedToday:
      return record.depositedToday;
    default:
      assert(field == AccountField::WithdrawnToday && "not a number field");
      return record.withdrawnToday;
  }
}

// Limits a value to 0 .. ceiling, with the ceiling winning when it is itself
// below 0 (a negative setting closes the allowance instead of opening it).
float limitToRange(float value, float ceiling) {
  return std::max(0.0f, std::min(value, ceiling));
}

}  // namespace

std::int16_t StoredMinutes(float minutes) {
  // nearbyint under the default rounding mode rounds ties to even; the clamp
  // keeps a conversion of an out-of-range value defined, and NaN (no number
  // at all) is stored as 0.
  if (std::isnan(minutes)) return 0;
  const double rounded = std::nearbyint(static_cast<double>(minutes));
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

std::string EncodeAccountRecord(const AccountRecord& source) {
  AccountRecord record = source;
  std::string bytes(kRecordLength, '\0');
  for (const FieldLayout& f : kAccountLayout) {
    if (f.encoding == FieldEncoding::BlankPaddedText) {
      const std::string& text = textField(record, f.field);
      for (int i = 0; i < f.width; ++i)
        bytes[f.offset + i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
    } else {
      const auto value = static_cast<std::uint16_t>(StoredMinutes(numberField(record, f.field)));
      bytes[f.offset] = static_cast<char>(value & 0xFF);
      bytes[f.offset + 1] = static_cast<char>(value >> 8);
    }
  }
  return bytes;
}

AccountRecord DecodeAccountRecord(std::string_view source) {
  std::string bytes(source.substr(0, kRecordLength));
  bytes.resize(kRecordLength, '\0');
  AccountRecord record;
  for (const FieldLayout& f : kAccountLayout) {
    if (f.encoding == FieldEncoding::BlankPaddedText) {
      textField(record, f.field) = bytes.substr(f.offset, f.width);
    } else {
      const auto low = static_cast<std::uint8_t>(bytes[f.offset]);
      const auto high = static_cast<std::uint8_t>(bytes[f.offset + 1]);
      const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
      numberField(record, f.field) = value;
    }
  }
  return record;
}

std::string TrimTrailingBlanks(std::string_view text) {
  return std::string(WithoutTrailingBlanks(text));
}

AccountRecord NewHeaderRecord(std::string_view date, std::string_view time) {
  AccountRecord header;
  header.name = "DATABASE";
  header.date = date;
  header.time = time;
  header.count = 1;
  return header;
}

HeaderCheck CheckHeader(const AccountRecord& header, long fileLength) {
  if (TrimTrailingBlanks(header.name) != "DATABASE") return HeaderCheck::BadName;
  if (header.count < 1 || header.count > kMaxRecordCount) return HeaderCheck::BadRecordCount;
  if (fileLength < static_cast<long>(header.count) * kRecordLength)
    return HeaderCheck::FileTooShort;
  return HeaderCheck::Sound;
}

float NumericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool point = false;
  bool digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
  }
  if (!digits) return 0;
  return std::strtof(number.c_str(), nullptr);
}

float ClockTextMinutes(std::string_view text) {
  const auto part = [&](std::size_t from, std::size_t count) {
    return from < text.size() ? NumericValue(text.substr(from, count)) : 0.0f;
  };
  return part(0, 2) * 60 + part(3, 2);
}

EventWindowSetting ParseEventLine(std::string_view line) {
  const std::string trimmed = TrimTrailingBlanks(line);
  EventWindowSetting event;
  if (trimmed.empty()) return event;
  event.eventTime = ClockTextMinutes(trimmed);
  event.eventWindow =
      NumericValue(trimmed.size() >= 2 ? trimmed.substr(trimmed.size() - 2) : trimmed);
  return event;
}

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "HH:MM" of a time of day, 00:00 to 23:59.
bool isTimeOfDay(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return false;
  for (const std::size_t i : {0U, 1U, 3U, 4U})
    if (!isDigit(text[i])) return false;
  return (text[0] - '0') * 10 + (text[1] - '0') < 24 && (text[3] - '0') * 10 + (text[4] - '0') < 60;
}

std::string wholeMinutes(float minutes) {
  return std::to_string(static_cast<long>(minutes));
}

// A field that begins with a number as NumericValue reads one.
bool holdsNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && isDigit(text[i]);
}

}  // namespace

std::string EventLineProblem(std::string_view line) {
  const std::string trimmed = TrimTrailingBlanks(line);
  if (trimmed.empty()) return {};
  const EventWindowSetting event = ParseEventLine(line);
  const std::string_view time = std::string_view(trimmed).substr(0, 5);
  const std::string_view rest =
      trimmed.size() > 5 ? std::string_view(trimmed).substr(5) : std::string_view();
  const bool windowSound = rest.size() >= 2 && rest.front() == ' ' && holdsNumber(rest) &&
                           rest.find_first_not_of(" 0123456789") == std::string_view::npos;
  if (isTimeOfDay(time) && windowSound) return {};
  return "line 5 ( " + trimmed +
         " ) is no event time and window (\"HH:MM MM\", such as \"04:00 10\"): read as " +
         wholeMinutes(event.eventTime) + " minutes after midnight and a window of " +
         wholeMinutes(event.eventWindow) + " minutes";
}

std::vector<std::string> SettingsProblems(const std::array<std::string, kSettingsLines>& lines) {
  std::vector<SettingsField> fields = {kNodeCountField, kMaxBalanceField, kMaxDepositField,
                                       kMaxWithdrawalField};
  for (int hour = 0; hour < 24; ++hour) fields.push_back({kFirstHourlyLine + hour, kHourlyWidth});
  std::vector<std::string> problems;
  for (const SettingsField& f : fields) {
    const std::string_view text = std::string_view(lines[f.line - 1]).substr(0, f.width);
    if (holdsNumber(text)) continue;
    problems.push_back("line " + std::to_string(f.line) + " ( " +
                       TrimTrailingBlanks(lines[f.line - 1]) + " ) holds no number in its first " +
                       std::to_string(f.width) + " characters: read as 0");
  }
  return problems;
}

Limits ParseSettings(const std::array<std::string, kSettingsLines>& lines) {
  const auto field = [&](SettingsField f) {
    return NumericValue(std::string_view(lines[f.line - 1]).substr(0, f.width));
  };
  Limits limits;
  limits.nodeCount = field(kNodeCountField);
  limits.maxBalance = std::min(field(kMaxBalanceField), kAllowanceCap);
  limits.maxDeposit = field(kMaxDepositField);
  limits.maxWithdrawal = field(kMaxWithdrawalField);
  for (int hour = 0; hour < 24; ++hour)
    limits.hourlyLimit[hour] = StoredMinutes(field({kFirstHourlyLine + hour, kHourlyWidth}));
  limits.lockingOn = limits.nodeCount > 1;
  return limits;
}

void OpenAllowances(TimeBankState& state, const AccountRecord& record, bool hasAccount,
                    std::string_view today, float nowMinutes) {
  const Limits& limits = state.limits;
  // 1. The hour's limit and the day's deposit maximum, each at most 999.
  state.withdrawalAllowance = std::min(limits.hourlyLimit[state.startHour], kAllowanceCap);
  state.depositAllowance = std::min(limits.maxDeposit, kAllowanceCap);
  // 2. Now and the start of the last session, in minutes.
  const float last = ClockTextMinutes(record.time);
  const bool sameDay = TrimTrailingBlanks(record.date) == today;
  // 3. A session within the hour of the last one goes on with its allowance
  // (a clock set back counts as within the hour too).
  if (hasAccount && sameDay && nowMinutes - last < 60)
    state.withdrawalAllowance = record.hourAllowance;
  // 4. Today's totals.
  state.depositedToday = sameDay ? record.depositedToday : 0;
  state.withdrawnToday = sameDay ? record.withdrawnToday : 0;
  // 5., 6. Net of today's transactions, never above the opening values.
  state.depositAllowance = limitToRange(
      state.depositAllowance - state.depositedToday + state.withdrawnToday, state.depositAllowance);
  state.withdrawalAllowance =
      limitToRange(state.withdrawalAllowance - state.withdrawnToday + state.depositedToday,
                   state.withdrawalAllowance);
  // 7. Withdrawals close shortly before the system event (not wrapped at midnight).
  const float untilEvent = limits.event.eventTime - nowMinutes;
  if (untilEvent > 0 && untilEvent < limits.event.eventWindow) state.withdrawalAllowance = 0;
  // 8. No more deposit than the account has room for.
  const float room = std::floor(limits.maxBalance - state.balance);
  if (room < state.depositAllowance) state.depositAllowance = room;
  if (state.depositAllowance < 0) state.depositAllowance = 0;
}

void MenuPassLimits(TimeBankState& state) {
  if (state.balance > state.limits.maxBalance) state.depositAllowance = 0;
}

std::vector<std::string_view> ApplyDeposit(TimeBankState& state, float amount, float minutesLeft) {
  if (amount > state.depositAllowance) return {kOverTheLimit};
  const float after = minutesLeft - amount + state.netChange;
  const float newBalance = state.balance + amount;
  if (after > 5 && newBalance <= state.limits.maxBalance) {
    state.netChange -= amount;
    state.balance = newBalance;
    state.depositAllowance -= amount;
    state.depositedToday += amount;
    state.depositedThisCall += amount;
    state.withdrawalAllowance =
        std::min(state.withdrawalAllowance + amount, state.limits.hourlyLimit[state.startHour]);
    state.accountChanged = true;
    return {};
  }
  std::vector<std::string_view> messages;
  if (after < 6) messages.push_back(kNotThatMuchLeft);
  if (newBalance > state.limits.maxBalance) messages.push_back(kOverTheMaximum);
  return messages;
}

std::vector<std::string_view> ApplyWithdrawal(TimeBankState& state, float amount) {
  if (amount > state.withdrawalAllowance) return {kOverTheLimit};
  const float newBalance = state.balance - amount;
  if (newBalance < 0) return {kNotThatMuchLeft};
  state.netChange += amount;
  state.balance = newBalance;
  state.withdrawalAllowance -= amount;
  state.withdrawnToday += amount;
  state.withdrawnThisCall += amount;
  // Withdrawals give room for deposits again up to the withdrawal setting.
  state.depositAllowance = std::min(state.depositAllowance + amount, state.limits.maxWithdrawal);
  state.accountChanged = true;
  return {};
}

std::string BoardRefusal(bool deposit, float room) {
  const long minutes = room > 0 ? static_cast<long>(std::floor(room)) : 0;
  if (minutes <= 0) return deposit ? "BBS Can't Take Minutes Back" : "BBS Can't Give Minutes Here";
  return std::string(deposit ? "BBS Can Take Only " : "BBS Can Give Only ") +
         std::to_string(minutes) + (minutes == 1 ? " Minute" : " Minutes");
}

AccountRecord AccountToWrite(const TimeBankState& state, std::string_view stampDate,
                             std::string_view stampTime) {
  AccountRecord record;
  record.name = state.callerName;
  record.date = stampDate;
  record.time = stampTime;
  record.count = state.balance;
  record.hourAllowance = state.withdrawalAllowance;
  record.depositedToday = state.depositedToday;
  record.withdrawnToday = state.withdrawnToday;
  return record;
}

CallChange ChangeOfCall(const TimeBankState& state) {
  return CallChange{state.depositedThisCall, state.withdrawnThisCall};
}

AppliedChange ApplyCallChange(const AccountRecord& toWrite, CallChange change,
                              const AccountRecord* current) {
  constexpr float kMostMinutes = 32767;  // what the Balance field holds
  AppliedChange applied;
  applied.record = toWrite;
  applied.balanceBefore = current != nullptr ? current->count : 0;
  applied.deposited = change.deposited;
  applied.withdrawn = change.withdrawn;
  const float balance = applied.balanceBefore + change.deposited - change.withdrawn;
  if (balance < 0) applied.withdrawn += balance;
  if (balance > kMostMinutes) applied.deposited -= balance - kMostMinutes;
  applied.record.count = applied.balanceBefore + applied.deposited - applied.withdrawn;
  const bool sameDay =
      current != nullptr && TrimTrailingBlanks(current->date) == TrimTrailingBlanks(toWrite.date);
  applied.record.depositedToday = (sameDay ? current->depositedToday : 0) + applied.deposited;
  applied.record.withdrawnToday = (sameDay ? current->withdrawnToday : 0) + applied.withdrawn;
  applied.netChange = applied.withdrawn - applied.deposited;
  return applied;
}
