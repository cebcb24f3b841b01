// The time bank's rules over plain records: the account record's byte layout,
// the event line and the settings lines, the opening of the allowances and the
// tests and effects of the deposit and withdrawal dialogues. Nothing here
// touches a file, the clock or the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Account record: 56 bytes, one layout table used by reader and writer.

inline constexpr int kRecordLength = 56;
inline constexpr long kMaxRecordCount = 32767;  // the largest value RecordCount holds
inline constexpr float kMostBalance = 32767;    // the largest value Balance holds

enum class AccountField { Name, Date, Time, Count, HourAllowance, DepositedToday, WithdrawnToday };
enum class FieldEncoding { BlankPaddedText, Int16LittleEndian };

struct FieldLayout {
  AccountField field;
  int offset;
  int width;
  FieldEncoding encoding;
};

inline constexpr std::array<FieldLayout, 7> kAccountLayout = {{
    {AccountField::Name, 0, 30, FieldEncoding::BlankPaddedText},
    {AccountField::Date, 30, 10, FieldEncoding::BlankPaddedText},
    {AccountField::Time, 40, 8, FieldEncoding::BlankPaddedText},
    {AccountField::Count, 48, 2, FieldEncoding::Int16LittleEndian},
    {AccountField::HourAllowance, 50, 2, FieldEncoding::Int16LittleEndian},
    {AccountField::DepositedToday, 52, 2, FieldEncoding::Int16LittleEndian},
    {AccountField::WithdrawnToday, 54, 2, FieldEncoding::Int16LittleEndian},
}};

// One record as the program holds it. Texts are code page 437 bytes as they
// stand in the file (trailing blanks included after a read); numbers are minutes.
// `count` is RecordCount in the header record and Balance in an account.
struct AccountRecord {
  std::string name;
  std::string date;
  std::string time;
  float count = 0;
  float hourAllowance = 0;
  float depositedToday = 0;
  float withdrawnToday = 0;
};

// The 56 bytes of a record: texts cut or blank-padded to their width, minute
// values rounded to the nearest integer (ties to even) and kept in 16 bits.
std::string EncodeAccountRecord(const AccountRecord& record);
// Reads a record; a short buffer (a read past the end) reads as zeros.
AccountRecord DecodeAccountRecord(std::string_view bytes);
// A minute value as a 16-bit field stores it.
std::int16_t StoredMinutes(float minutes);
// The stored name without its trailing blanks, as the lookup compares it.
std::string TrimTrailingBlanks(std::string_view text);

// The header record of a new account file.
AccountRecord NewHeaderRecord(std::string_view date, std::string_view time);

// What makes a header trustworthy enough to write behind it.
enum class HeaderCheck { Sound, BadName, BadRecordCount, FileTooShort };
HeaderCheck CheckHeader(const AccountRecord& header, long fileLength);

// ---------------------------------------------------------------------------
// Texts and numbers.

// The numeric value of the leading number of a text: leading blanks skipped,
// an optional sign, digits with an optional decimal point; 0 when none.
float NumericValue(std::string_view text);
// Minutes since midnight of a clock text: value of characters 1-2 × 60 +
// value of characters 4-5 ("25:00" gives 1500).
float ClockTextMinutes(std::string_view text);

// ---------------------------------------------------------------------------
// Limits: the event line (line 5 of the configuration file) and the settings
// file's 30 lines.

// The settings file in the door's directory, as the door and the sysop's tool
// both look for it.
inline constexpr std::string_view kSettingsFileName = "Clepsyra.shr";
inline constexpr int kSettingsLines = 30;
inline constexpr float kAllowanceCap = 999;

struct EventWindowSetting {
  float eventTime = 0;    // minutes since midnight
  float eventWindow = 0;  // minutes before the event when withdrawals are closed
};
EventWindowSetting ParseEventLine(std::string_view line);
// What is wrong with an event line that cannot be what it holds ("" when
// it is an event time and window, or empty): the line is still read by
// ParseEventLine's rule; the sysop is told what it was read as.
std::string EventLineProblem(std::string_view line);

// How much of a settings line is read (the rest of the line may hold anything).
struct SettingsField {
  int line;   // 1-based
  int width;  // characters read
};
inline constexpr SettingsField kNodeCountField{3, 4};
inline constexpr SettingsField kMaxBalanceField{4, 4};
inline constexpr SettingsField kMaxDepositField{5, 3};
inline constexpr SettingsField kMaxWithdrawalField{6, 3};
inline constexpr int kFirstHourlyLine = 7;
inline constexpr int kHourlyWidth = 3;

struct Limits {
  float nodeCount = 0;
  float maxBalance = 0;                 // capped at 999
  float maxDeposit = 0;                 // as read
  float maxWithdrawal = 0;              // as read
  std::array<float, 24> hourlyLimit{};  // rounded to 16-bit integers
  EventWindowSetting event;
  bool lockingOn = false;  // several nodes share the account file
};

// Fills the limits from the 30 settings lines (lines[0] is line 1).
Limits ParseSettings(const std::array<std::string, kSettingsLines>& lines);
// The settings lines whose field holds no number (line N, what it holds,
// what it is read as), one text each; none for a sound file.
std::vector<std::string> SettingsProblems(const std::array<std::string, kSettingsLines>& lines);

// ---------------------------------------------------------------------------
// The session state of the time bank and the rules over it.

struct TimeBankState {
  std::string callerName;  // first 30 characters of the caller's name
  int startHour = 0;
  float balance = 0;
  float depositAllowance = 0;
  float withdrawalAllowance = 0;
  float depositedToday = 0;
  float withdrawnToday = 0;
  float netChange = 0;
  // This call's own deposits and withdrawals, which the save applies to the
  // account as it then stands.
  float depositedThisCall = 0;
  float withdrawnThisCall = 0;
  bool accountChanged = false;
  bool redrawMenu = true;
  Limits limits;
};

// Opens the session's allowances from the limits, the caller's record as
// found at start (for a caller without an account: Balance 0, Date
// "01/01/01", Time "25:00"), today's date and the time in whole minutes.
void OpenAllowances(TimeBankState& state, const AccountRecord& record, bool hasAccount,
                    std::string_view today, float nowMinutes);

// The top of every pass of the menu: an account above the maximum takes no deposit.
void MenuPassLimits(TimeBankState& state);

// The messages a dialogue can end with.
inline constexpr std::string_view kOverTheLimit = "That's Over The Limit";
inline constexpr std::string_view kNotThatMuchLeft = "You Don't Have That Much Left";
inline constexpr std::string_view kOverTheMaximum = "That's Over The Maximum";

// The deposit of `amount` minutes with `minutesLeft` left (not counting
// NetChange): changes the state when accepted; returns the messages to show
// in order (none when accepted).
std::vector<std::string_view> ApplyDeposit(TimeBankState& state, float amount, float minutesLeft);
std::vector<std::string_view> ApplyWithdrawal(TimeBankState& state, float amount);

// What the caller is told when the board cannot take a deposit back out of
// his time (deposit) or give a withdrawal; `room` is how many minutes it
// still could in this call. One line of the refusal box (30 columns).
std::string BoardRefusal(bool deposit, float room);

// The record the save procedure writes for the caller.
AccountRecord AccountToWrite(const TimeBankState& state, std::string_view stampDate,
                             std::string_view stampTime);

// What one call moved between the caller's time and his account.
struct CallChange {
  float deposited = 0;
  float withdrawn = 0;
};
CallChange ChangeOfCall(const TimeBankState& state);

// The save of one call applied to the account as it stands at the save: the
// sysop (or the same caller on another node) may have changed it since the
// call began, and that change must stay. The balance moves by this call's
// deposits less its withdrawals, kept within 0 and 32767: a withdrawal the
// balance no longer covers is cut to what is there, a deposit with no room
// to what fits, and the caller's time moves by what was applied. The day's
// totals grow by this call's amounts over those stored for the same date.
struct AppliedChange {
  AccountRecord record;  // what the save writes
  float balanceBefore = 0;
  float deposited = 0;  // as applied
  float withdrawn = 0;  // as applied
  float netChange = 0;  // to add to the caller's time: withdrawn less deposited
};
// current is the record as it stands, or nullptr for a record the caller
// takes anew (a free or an appended one).
AppliedChange ApplyCallChange(const AccountRecord& toWrite, CallChange change,
                              const AccountRecord* current);
