// The time bank's rules over plain records: the record layout, the settings
// and the event line, the allowances and both dialogues.
#include "app/bank_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Account record layout.

// An account written out by hand, byte by byte.
const std::string kAccountBytes =
    "John Smith                    "s  // Name, blank-padded to 30
    "01-15-2027"s                      // Date
    "12:00:00"s                        // Time
    "\x2D\x00"s                        // Balance 45
    "\xFD\xFF"s                        // HourAllowance -3
    "\x02\x00"s                        // DepositedToday 2.5 -> 2 (ties to even)
    "\x04\x00"s;                       // WithdrawnToday 3.5 -> 4 (ties to even)

TEST(AccountRecordLayout, WritesTheHandWrittenBytes) {
  ASSERT_EQ(kAccountBytes.size(), 56u);
  AccountRecord record{"John Smith", "01-15-2027", "12:00:00", 45, -3, 2.5f, 3.5f};
  EXPECT_EQ(EncodeAccountRecord(record), kAccountBytes);
}

TEST(AccountRecordLayout, ReadsTheHandWrittenBytes) {
  const AccountRecord record = DecodeAccountRecord(kAccountBytes);
  EXPECT_EQ(record.name, "John Smith                    ");
  EXPECT_EQ(TrimTrailingBlanks(record.name), "John Smith");
  EXPECT_EQ(record.date, "01-15-2027");
  EXPECT_EQ(record.time, "12:00:00");
  EXPECT_EQ(record.count, 45);
  EXPECT_EQ(record.hourAllowance, -3);
  EXPECT_EQ(record.depositedToday, 2);
  EXPECT_EQ(record.withdrawnToday, 4);
}

TEST(AccountRecordLayout, TheHeaderOfANewFile) {
  const std::string expected =
      "DATABASE                      01-15-202712:00:00\x01\x00"s + std::string(6, '\0');
  EXPECT_EQ(EncodeAccountRecord(NewHeaderRecord("01-15-2027", "12:00:00")), expected);
}

TEST(AccountRecordLayout, LongNamesAreCutAndCp437BytesKept) {
  AccountRecord record;
  record.name = std::string("\x8E") + std::string(40, 'x');  // CP437 A-umlaut, then too long
  const std::string bytes = EncodeAccountRecord(record);
  EXPECT_EQ(bytes.substr(0, 30), "\x8E" + std::string(29, 'x'));
  EXPECT_EQ(bytes.substr(30, 18), std::string(18, ' '));
}

TEST(AccountRecordLayout, StoredMinutesRoundTiesToEvenAndStayIn16Bits) {
  const struct {
    float minutes;
    int stored;
  } rows[] = {{0.5f, 0}, {1.5f, 2},      {2.5f, 2},       {-2.5f, -2},
              {2.6f, 3}, {40000, 32767}, {-40000, -32768}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.minutes);
    EXPECT_EQ(StoredMinutes(row.minutes), row.stored);
  }
  EXPECT_EQ(StoredMinutes(std::nanf("")), 0);
  EXPECT_EQ(StoredMinutes(HUGE_VALF), 32767);
}

TEST(AccountRecordLayout, ShortReadsAreZeros) {
  const AccountRecord record = DecodeAccountRecord("");
  EXPECT_EQ(record.name, std::string(30, '\0'));
  EXPECT_EQ(record.count, 0);
}

TEST(AccountHeader, DamagedHeadersAreRecognised) {
  const AccountRecord sound = NewHeaderRecord("01-15-2027", "12:00:00");
  auto with = [&](auto change) {
    AccountRecord h = sound;
    change(h);
    return h;
  };
  const struct {
    const char* what;
    AccountRecord header;
    long length;
    HeaderCheck expected;
  } rows[] = {
      {"new file", sound, 56, HeaderCheck::Sound},
      {"longer file", sound, 5600, HeaderCheck::Sound},
      {"wrong name", with([](AccountRecord& h) { h.name = "DATABASF"; }), 56, HeaderCheck::BadName},
      {"zeros", DecodeAccountRecord(std::string(56, '\0')), 56, HeaderCheck::BadName},
      {"count 0", with([](AccountRecord& h) { h.count = 0; }), 56, HeaderCheck::BadRecordCount},
      {"count negative", with([](AccountRecord& h) { h.count = -5; }), 56,
       HeaderCheck::BadRecordCount},
      {"count 3, two records", with([](AccountRecord& h) { h.count = 3; }), 112,
       HeaderCheck::FileTooShort},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CheckHeader(row.header, row.length), row.expected);
  }
}

// ---------------------------------------------------------------------------
// Numbers, the event line and the settings.

TEST(NumericValue, TakesTheLeadingNumber) {
  const struct {
    const char* text;
    float value;
  } rows[] = {{"", 0},   {"abc", 0},     {"  42", 42}, {"045", 45}, {"12 minutes", 12}, {"-7", -7},
              {"+3", 3}, {"2.5x", 2.5f}, {".", 0},     {"-", 0},    {"1.2.3", 1.2f},    {"25", 25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_FLOAT_EQ(NumericValue(row.text), row.value);
  }
  EXPECT_FLOAT_EQ(ClockTextMinutes("25:00"), 1500);
  EXPECT_FLOAT_EQ(ClockTextMinutes("12:34:56"), 754);
}

TEST(EventLine, TimeAndWindow) {
  const struct {
    const char* line;
    float time;
    float window;
  } rows[] = {
      {"", 0, 0},          {"     ", 0, 0},      {"23:30 15", 1410, 15}, {"23:30 15   ", 1410, 15},
      {"23:30", 1410, 30}, {"02:00 30", 120, 30}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const EventWindowSetting event = ParseEventLine(row.line);
    EXPECT_FLOAT_EQ(event.eventTime, row.time);
    EXPECT_FLOAT_EQ(event.eventWindow, row.window);
  }
}

std::array<std::string, kSettingsLines> settingsLines(const char* nodes, const char* maxBalance,
                                                      const char* maxDeposit,
                                                      const char* maxWithdrawal,
                                                      const char* hourly) {
  std::array<std::string, kSettingsLines> lines;
  lines[0] = "Advanced Clepsyra";
  lines[1] = "anything";
  lines[2] = nodes;
  lines[3] = maxBalance;
  lines[4] = maxDeposit;
  lines[5] = maxWithdrawal;
  for (int i = 6; i < kSettingsLines; ++i) lines[i] = hourly;
  return lines;
}

TEST(Settings, TheUsualFile) {
  const Limits limits = ParseSettings(settingsLines("3", "120", "60", "30", "10"));
  EXPECT_TRUE(limits.lockingOn);
  EXPECT_EQ(limits.maxBalance, 120);
  EXPECT_EQ(limits.maxDeposit, 60);
  EXPECT_EQ(limits.maxWithdrawal, 30);
  for (float h : limits.hourlyLimit) EXPECT_EQ(h, 10);
}

TEST(Settings, FieldWidthsAndCaps) {
  const struct {
    const char* what;
    std::array<std::string, kSettingsLines> lines;
    float nodes, maxBalance, maxDeposit, maxWithdrawal, hourly;
  } rows[] = {
      {"hourly 1200 reads three characters", settingsLines("1", "120", "60", "30", "1200"), 1, 120,
       60, 30, 120},
      {"hourly 045", settingsLines("1", "120", "60", "30", "045"), 1, 120, 60, 30, 45},
      {"MaxBalance above 999", settingsLines("1", "5000", "60", "30", "10"), 1, 999, 60, 30, 10},
      {"comments after the numbers",
       settingsLines("2   nodes", "300 max", "45 a day", "20 back", "15 per hour"), 2, 300, 45, 20,
       15},
      {"node count of four characters", settingsLines("12345", "120", "60", "30", "10"), 1234, 120,
       60, 30, 10},
      {"not numbers", settingsLines("x", "none", "-", "?", "closed"), 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Limits limits = ParseSettings(row.lines);
    EXPECT_EQ(limits.nodeCount, row.nodes);
    EXPECT_EQ(limits.lockingOn, row.nodes > 1);
    EXPECT_EQ(limits.maxBalance, row.maxBalance);
    EXPECT_EQ(limits.maxDeposit, row.maxDeposit);
    EXPECT_EQ(limits.maxWithdrawal, row.maxWithdrawal);
    EXPECT_EQ(limits.hourlyLimit[0], row.hourly);
    EXPECT_EQ(limits.hourlyLimit[23], row.hourly);
  }
}

TEST(Settings, EachHourHasItsOwnLine) {
  auto lines = settingsLines("1", "120", "60", "30", "10");
  for (int hour = 0; hour < 24; ++hour) lines[6 + hour] = std::to_string(hour * 2);
  const Limits limits = ParseSettings(lines);
  for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(limits.hourlyLimit[hour], hour * 2);
}

// ---------------------------------------------------------------------------
// Allowances and dialogues as scenarios.

constexpr const char* kToday = "01-15-2027";

struct Step {
  enum Kind { Deposit, Withdraw } kind;
  float amount;
  float minutesLeft;  // deposits only
  std::vector<std::string_view> messages;
};

struct Scenario {
  const char* what;
  float maxBalance = 120, maxDeposit = 60, maxWithdrawal = 30, hourly = 10;
  const char* eventLine = "";
  bool hasAccount = false;
  AccountRecord record{"", "01/01/01", "25:00", 0, 0, 0, 0};
  float now = 12 * 60;  // minutes since midnight
  float openDeposit, openWithdrawal;
  std::vector<Step> steps;
  float balance, depositAllowance, withdrawalAllowance, netChange;
  bool accountChanged;
};

TimeBankState openScenario(const Scenario& s) {
  TimeBankState state;
  state.limits.maxBalance = s.maxBalance;
  state.limits.maxDeposit = s.maxDeposit;
  state.limits.maxWithdrawal = s.maxWithdrawal;
  state.limits.hourlyLimit.fill(s.hourly);
  state.limits.event = ParseEventLine(s.eventLine);
  state.startHour = static_cast<int>(s.now / 60);
  state.balance = s.hasAccount ? s.record.count : 0;
  OpenAllowances(state, s.record, s.hasAccount, kToday, s.now);
  return state;
}

AccountRecord account(float balance, const char* date = "01-14-2027", const char* time = "09:00:00",
                      float hourAllowance = 0, float deposited = 0, float withdrawn = 0) {
  return {"Caller", date, time, balance, hourAllowance, deposited, withdrawn};
}

const std::vector<std::string_view> kNone;
const std::vector<std::string_view> kLimit{kOverTheLimit};
const std::vector<std::string_view> kLeft{kNotThatMuchLeft};
const std::vector<std::string_view> kMaximum{kOverTheMaximum};

const Scenario kScenarios[] = {
    {.what = "new caller, 10 minutes left: a deposit of 4 is accepted, then 5 is not",
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 4, 10, kNone}, {Step::Deposit, 5, 10, kLeft}},
     .balance = 4,
     .depositAllowance = 56,
     .withdrawalAllowance = 10,
     .netChange = -4,
     .accountChanged = true},
    {.what = "10 minutes left: a deposit of 5 leaves 5 and is refused",
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 5, 10, kLeft}},
     .balance = 0,
     .depositAllowance = 60,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "Balance 50, MaxBalance 60, MaxDeposit 100: allowance 10, 11 is over the limit",
     .maxBalance = 60,
     .maxDeposit = 100,
     .hasAccount = true,
     .record = account(50),
     .openDeposit = 10,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 11, 100, kLimit}},
     .balance = 50,
     .depositAllowance = 10,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "MaxBalance lowered below Balance: a deposit of 0 is over the maximum",
     .maxBalance = 60,
     .hasAccount = true,
     .record = account(80),
     .openDeposit = 0,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 0, 100, kMaximum}},
     .balance = 80,
     .depositAllowance = 0,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "MaxBalance lowered and 5 minutes left: both messages, in order",
     .maxBalance = 60,
     .hasAccount = true,
     .record = account(80),
     .openDeposit = 0,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 0, 5, {kNotThatMuchLeft, kOverTheMaximum}}},
     .balance = 80,
     .depositAllowance = 0,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "a withdrawal within the allowance but above Balance",
     .hasAccount = true,
     .record = account(5),
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {{Step::Withdraw, 8, 0, kLeft}, {Step::Withdraw, 11, 0, kLimit}},
     .balance = 5,
     .depositAllowance = 60,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "deposits raise the withdrawal allowance up to the hour's limit",
     .hasAccount = true,
     .record = account(20, kToday, "08:00:00", 0, 0, 6),
     .openDeposit = 60,
     .openWithdrawal = 4,
     .steps = {{Step::Deposit, 3, 100, kNone}, {Step::Deposit, 5, 100, kNone}},
     .balance = 28,
     .depositAllowance = 52,
     .withdrawalAllowance = 10,
     .netChange = -8,
     .accountChanged = true},
    {.what = "withdrawals raise the deposit allowance up to MaxWithdrawal",
     .maxDeposit = 20,
     .maxWithdrawal = 25,
     .hasAccount = true,
     .record = account(50, kToday, "08:00:00", 0, 15, 0),
     .openDeposit = 5,
     .openWithdrawal = 10,
     .steps = {{Step::Withdraw, 6, 0, kNone}, {Step::Withdraw, 4, 0, kNone}},
     .balance = 40,
     .depositAllowance = 15,
     .withdrawalAllowance = 0,
     .netChange = 10,
     .accountChanged = true},
    {.what = "withdrawals stop raising the deposit allowance at MaxWithdrawal",
     .maxDeposit = 20,
     .maxWithdrawal = 12,
     .hourly = 30,
     .hasAccount = true,
     .record = account(50),
     .openDeposit = 20,
     .openWithdrawal = 30,
     .steps = {{Step::Withdraw, 5, 0, kNone}},
     .balance = 45,
     .depositAllowance = 12,
     .withdrawalAllowance = 25,
     .netChange = 5,
     .accountChanged = true},
    {.what = "second session the same day: MaxDeposit 30, 20 deposited earlier",
     .maxDeposit = 30,
     .hasAccount = true,
     .record = account(20, kToday, "08:00:00", 0, 20, 0),
     .openDeposit = 10,
     .openWithdrawal = 10,
     .steps = {},
     .balance = 20,
     .depositAllowance = 10,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "second session the same day, less room in the account than allowance",
     .maxDeposit = 30,
     .hasAccount = true,
     .record = account(115, kToday, "08:00:00", 0, 20, 0),
     .openDeposit = 5,
     .openWithdrawal = 10,
     .steps = {},
     .balance = 115,
     .depositAllowance = 5,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "a session on another day starts afresh",
     .maxDeposit = 30,
     .hasAccount = true,
     .record = account(20, "01-14-2027", "11:50:00", 2, 20, 9),
     .openDeposit = 30,
     .openWithdrawal = 10,
     .steps = {},
     .balance = 20,
     .depositAllowance = 30,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "carry-over within the hour: stored 7 less 3 withdrawn plus 2 deposited",
     .hasAccount = true,
     .record = account(40, kToday, "11:30:00", 7, 2, 3),
     .now = 12 * 60 + 10,
     .openDeposit = 60,
     .openWithdrawal = 6,
     .steps = {},
     .balance = 40,
     .depositAllowance = 60,
     .withdrawalAllowance = 6,
     .netChange = 0,
     .accountChanged = false},
    {.what = "carry-over is limited to the stored allowance",
     .hasAccount = true,
     .record = account(40, kToday, "11:30:00", 7, 5, 0),
     .now = 12 * 60 + 10,
     .openDeposit = 55,
     .openWithdrawal = 7,
     .steps = {},
     .balance = 40,
     .depositAllowance = 55,
     .withdrawalAllowance = 7,
     .netChange = 0,
     .accountChanged = false},
    {.what = "70 minutes later the hour's limit applies again",
     .hasAccount = true,
     .record = account(40, kToday, "11:30:00", 7, 2, 3),
     .now = 12 * 60 + 40,
     .openDeposit = 60,
     .openWithdrawal = 9,
     .steps = {},
     .balance = 40,
     .depositAllowance = 60,
     .withdrawalAllowance = 9,
     .netChange = 0,
     .accountChanged = false},
    {.what = "a stored time after now (clock set back) counts as within the hour",
     .hasAccount = true,
     .record = account(40, kToday, "13:30:00", 2, 0, 0),
     .openDeposit = 60,
     .openWithdrawal = 2,
     .steps = {},
     .balance = 40,
     .depositAllowance = 60,
     .withdrawalAllowance = 2,
     .netChange = 0,
     .accountChanged = false},
    {.what = "event 02:00 window 30, start 01:45: withdrawals closed, deposits reopen them",
     .eventLine = "02:00 30",
     .hasAccount = true,
     .record = account(40),
     .now = 105,
     .openDeposit = 60,
     .openWithdrawal = 0,
     .steps = {{Step::Withdraw, 1, 0, kLimit},
               {Step::Deposit, 5, 100, kNone},
               {Step::Withdraw, 5, 0, kNone}},
     .balance = 40,
     .depositAllowance = 30,
     .withdrawalAllowance = 0,
     .netChange = 0,
     .accountChanged = true},
    {.what = "event 02:00 window 30, start 01:20: open",
     .eventLine = "02:00 30",
     .hasAccount = true,
     .record = account(40),
     .now = 80,
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {},
     .balance = 40,
     .depositAllowance = 60,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "event 02:00 window 30, start 02:00: open",
     .eventLine = "02:00 30",
     .hasAccount = true,
     .record = account(40),
     .now = 120,
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {},
     .balance = 40,
     .depositAllowance = 60,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "event 23:30 window 15, start 23:16: closed",
     .eventLine = "23:30 15",
     .now = 23 * 60 + 16,
     .openDeposit = 60,
     .openWithdrawal = 0,
     .steps = {},
     .balance = 0,
     .depositAllowance = 60,
     .withdrawalAllowance = 0,
     .netChange = 0,
     .accountChanged = false},
    {.what = "event 23:30 window 15, start 23:15: open",
     .eventLine = "23:30 15",
     .now = 23 * 60 + 15,
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {},
     .balance = 0,
     .depositAllowance = 60,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = false},
    {.what = "Enter alone: a deposit and a withdrawal of 0 are accepted",
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 0, 6, kNone}, {Step::Withdraw, 0, 0, kNone}},
     .balance = 0,
     .depositAllowance = 30,
     .withdrawalAllowance = 10,
     .netChange = 0,
     .accountChanged = true},
    {.what = "deposits count against minutes already deposited in the session",
     .openDeposit = 60,
     .openWithdrawal = 10,
     .steps = {{Step::Deposit, 10, 20, kNone}, {Step::Deposit, 5, 20, kLeft}},
     .balance = 10,
     .depositAllowance = 50,
     .withdrawalAllowance = 10,
     .netChange = -10,
     .accountChanged = true},
};

TEST(Allowances, Scenarios) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    TimeBankState state = openScenario(s);
    EXPECT_EQ(state.depositAllowance, s.openDeposit);
    EXPECT_EQ(state.withdrawalAllowance, s.openWithdrawal);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = s.steps[i];
      MenuPassLimits(state);
      const auto messages = step.kind == Step::Deposit
                                ? ApplyDeposit(state, step.amount, step.minutesLeft)
                                : ApplyWithdrawal(state, step.amount);
      EXPECT_EQ(messages, step.messages);
    }
    EXPECT_EQ(state.balance, s.balance);
    EXPECT_EQ(state.depositAllowance, s.depositAllowance);
    EXPECT_EQ(state.withdrawalAllowance, s.withdrawalAllowance);
    EXPECT_EQ(state.netChange, s.netChange);
    EXPECT_EQ(state.accountChanged, s.accountChanged);
  }
}

TEST(Allowances, ARefusedTransactionChangesNothing) {
  TimeBankState state = openScenario(kScenarios[0]);
  const TimeBankState before = state;
  EXPECT_EQ(ApplyDeposit(state, 61, 100), kLimit);
  EXPECT_EQ(ApplyWithdrawal(state, 1), kLeft);
  EXPECT_EQ(state.balance, before.balance);
  EXPECT_EQ(state.depositAllowance, before.depositAllowance);
  EXPECT_EQ(state.withdrawalAllowance, before.withdrawalAllowance);
  EXPECT_EQ(state.depositedToday, before.depositedToday);
  EXPECT_EQ(state.withdrawnToday, before.withdrawnToday);
  EXPECT_FALSE(state.accountChanged);
}

TEST(Allowances, TheSavedRecordCarriesTheSessionForward) {
  TimeBankState state = openScenario(kScenarios[0]);
  state.callerName = "Caller";
  ASSERT_EQ(ApplyDeposit(state, 7, 100), kNone);
  const AccountRecord saved = AccountToWrite(state, kToday, "12:00:00");
  EXPECT_EQ(saved.count, 7);
  EXPECT_EQ(saved.hourAllowance, 10);
  EXPECT_EQ(saved.depositedToday, 7);
  // The next session 20 minutes later sees the day's deposit.
  TimeBankState next;
  next.limits = state.limits;
  next.startHour = 12;
  next.balance = saved.count;
  OpenAllowances(next, saved, true, kToday, 12 * 60 + 20);
  EXPECT_EQ(next.depositAllowance, 53);
  EXPECT_EQ(next.withdrawalAllowance, 10);
}

}  // namespace

namespace {

TEST(BoardRefusal, SaysHowMuchTheBoardCanStillMove) {
  struct Row {
    bool deposit;
    float room;
    const char* line;
  };
  const Row rows[] = {
      {true, 0, "BBS Can't Take Minutes Back"},  {true, -3, "BBS Can't Take Minutes Back"},
      {true, 1, "BBS Can Take Only 1 Minute"},   {true, 12.5F, "BBS Can Take Only 12 Minutes"},
      {false, 0, "BBS Can't Give Minutes Here"}, {false, 999, "BBS Can Give Only 999 Minutes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string line = BoardRefusal(row.deposit, row.room);
    EXPECT_EQ(line, row.line);
    EXPECT_LE(line.size(), 30u) << "one line of the refusal box";
  }
}

}  // namespace
