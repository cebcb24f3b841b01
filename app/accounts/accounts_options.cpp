// The options as one table: the parser finds an option's row by its name,
// takes its argument when the row names one, and lets the row set what it
// sets; --help writes the rows in their order, under their group's lead
// text. A new option is a new row.
#include "app/accounts/accounts_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "app/accounts/accounts_text.h"
#include "app/journal.h"

namespace accounts {

namespace {

// Where an option stands in --help.
enum class Group { Report, Change, Tool };

using Apply = bool (*)(Options& options, std::string_view name, const std::string& value,
                       std::string& error);

struct OptionRow {
  std::string_view name;
  // The argument as --help shows it; empty for an option that takes none
  // (which ignores a value given after '=').
  std::string_view argument;
  Group group;
  // --help's lines for it, '\n' between them; empty for one that --help
  // names only in another's text or in its group's lead.
  std::string_view help;
  Apply apply;
};

// --help's lead text before each group's rows.
struct GroupLead {
  Group group;
  std::string_view lead;
};

constexpr GroupLead kGroupLeads[] = {
    {Group::Report,
     "Usage: clepsyra-accounts [OPTION]... [FILE]\n"
     "Shows the accounts of the time bank's account file (FILE, or a directory\n"
     "holding it; default Clepsyra.dat in the current directory). The file is\n"
     "only read, under the same locks as a node takes, so it may be run while\n"
     "callers are on; only the changes below write, under the same locks.\n"
     "\n"},
    {Group::Change,
     "\n"
     "Changes, one at a time, to the account chosen by --account=NAME (the\n"
     "exact name, as a node finds it; UTF-8 or the file's code page 437 bytes)\n"
     "or --record=N; each is journaled with the node \"sysop\", and a caller on\n"
     "line keeps both his and the change. Without a change the two show that\n"
     "account alone. --check, --journal and a change go one at a time:\n"},
    {Group::Tool, "\n"},
};

constexpr std::string_view kHelpEnd =
    "\n"
    "Columns: record number, name, balance in minutes, date and time of the\n"
    "start of the last call that wrote the account, and that day's totals:\n"
    "minutes deposited, minutes withdrawn, and the withdrawal allowance left\n"
    "for that hour.\n"
    "Exit codes: 0 done, 1 damage found by --check, 2 wrong arguments,\n"
    "3 the file cannot be read or written (missing, no access, header locked\n"
    "too long), 4 a change refused.\n";

constexpr std::string_view kVersion = "clepsyra-accounts (Advanced Clepsyra) 1.0\n";

// An option's name and argument take this many columns of --help; its text
// starts after them.
constexpr std::size_t kHelpIndent = 2;
constexpr std::size_t kHelpNameWidth = 19;

struct SortName {
  std::string_view name;
  SortKey key;
};
constexpr SortName kSortNames[] = {
    {"record", SortKey::Record},
    {"name", SortKey::Name},
    {"balance", SortKey::Balance},
    {"date", SortKey::Date},
};

bool parseLong(std::string_view text, long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// A calendar date "YYYY-MM-DD" that is one: months 1 to 12, days of the month.
bool isCalendarDate(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  long year = 0;
  long month = 0;
  long day = 0;
  if (!parseLong(date.substr(0, 4), year) || !parseLong(date.substr(5, 2), month) ||
      !parseLong(date.substr(8, 2), day))
    return false;
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr long kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const long last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

bool setChange(Options& options, Change change, std::string& error) {
  if (options.change != Change::None) {
    error = "one change at a time";
    return false;
  }
  options.change = change;
  return true;
}

bool changeMinutes(Options& options, Change change, std::string_view name, const std::string& value,
                   std::string& error) {
  if (!setChange(options, change, error)) return false;
  if (!parseLong(value, options.changeMinutes) || options.changeMinutes < 1 ||
      options.changeMinutes > kMaxRecordCount) {
    error = name;
    error += " takes a number of minutes from 1 to 32767, not \"" + value + "\"";
    return false;
  }
  return true;
}

// An option that only says yes to something.
template <bool Options::*flag>
bool setFlag(Options& options, std::string_view, const std::string&, std::string&) {
  options.*flag = true;
  return true;
}

// An option whose argument is kept as typed.
template <std::string Options::*text>
bool setText(Options& options, std::string_view, const std::string& value, std::string&) {
  options.*text = value;
  return true;
}

// The rows in --help's order within each group.
constexpr OptionRow kOptions[] = {
    {.name = "--sort",
     .argument = "KEY",
     .group = Group::Report,
     .help = "record (default), name, balance (largest first) or\n"
             "date (latest call first)",
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string& error) {
           const std::string key = LowerAscii(value);
           const auto* found = std::find_if(std::begin(kSortNames), std::end(kSortNames),
                                            [&](const SortName& s) { return s.name == key; });
           if (found == std::end(kSortNames)) {
             error = "--sort takes record, name, balance or date, not \"" + value + "\"";
             return false;
           }
           o.sort = found->key;
           return true;
         }},
    {.name = "--reverse",
     .group = Group::Report,
     .help = "the other way round",
     .apply = setFlag<&Options::reverse>},
    {.name = "--name",
     .argument = "TEXT",
     .group = Group::Report,
     .help = "only names holding TEXT (letter case ignored)",
     .apply = setText<&Options::nameContains>},
    {.name = "--min-balance",
     .argument = "N",
     .group = Group::Report,
     .help = "only accounts with at least N minutes",
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string& error) {
           long minimum = 0;
           if (!parseLong(value, minimum) || minimum < 0 || minimum > kMaxRecordCount) {
             error =
                 "--min-balance takes a number of minutes from 0 to 32767, not \"" + value + "\"";
             return false;
           }
           o.minimumBalance = minimum;
           return true;
         }},
    {.name = "--with-balance",
     .group = Group::Report,
     .help = "only accounts whose balance is not 0",
     .apply = setFlag<&Options::onlyWithBalance>},
    {.name = "--check",
     .group = Group::Report,
     .help = "check the file instead: the header, a file shorter\n"
             "than RecordCount, duplicate names, records past\n"
             "RecordCount, and every balance the journal does not\n"
             "explain; exit code 1 when damaged",
     .apply = setFlag<&Options::check>},
    {.name = "--journal",
     .group = Group::Report,
     .help = "show the journal Clepsyra.log instead (with --name\n"
             "and --since=DATE, YYYY-MM-DD or MM-DD-YYYY, to\n"
             "choose lines)",
     .apply = setFlag<&Options::journal>},
    {.name = "--since",
     .argument = "DATE",
     .group = Group::Report,
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string& error) {
           o.since = JournalDate(value);
           if (!isCalendarDate(o.since)) {
             error = "--since takes a date as YYYY-MM-DD (or MM-DD-YYYY), not \"" + value + "\"";
             return false;
           }
           return true;
         }},
    {.name = "--wide",
     .group = Group::Report,
     .help = "the report and the journal in full width (past 80\n"
             "columns: seconds, every column at its full size)",
     .apply = setFlag<&Options::wide>},
    {.name = "--log",
     .argument = "JOURNAL",
     .group = Group::Report,
     .help = "the journal to read (again for older ones, oldest\n"
             "first); default Clepsyra.log beside the file",
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string&) {
           o.logs.push_back(value);
           return true;
         }},

    {.name = "--account",
     .argument = "NAME",
     .group = Group::Change,
     .apply = setText<&Options::accountName>},
    {.name = "--record",
     .argument = "N",
     .group = Group::Change,
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string& error) {
           if (!parseLong(value, o.accountRecord) || o.accountRecord < 2) {
             error =
                 "--record takes a record number of an account (2 and up), not \"" + value + "\"";
             return false;
           }
           return true;
         }},
    {.name = "--give",
     .argument = "MINUTES",
     .group = Group::Change,
     .help = "add to the balance (not past the maximum balance of\n"
             "Clepsyra.shr, unless --force)",
     .apply =
         [](Options& o, std::string_view name, const std::string& value, std::string& error) {
           return changeMinutes(o, Change::Give, name, value, error);
         }},
    {.name = "--take",
     .argument = "MINUTES",
     .group = Group::Change,
     .help = "take from the balance (not below 0)",
     .apply =
         [](Options& o, std::string_view name, const std::string& value, std::string& error) {
           return changeMinutes(o, Change::Take, name, value, error);
         }},
    {.name = "--rename",
     .argument = "NAME",
     .group = Group::Change,
     .help = "give the account a new name",
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string& error) {
           if (!setChange(o, Change::Rename, error)) return false;
           o.newName = value;
           return true;
         }},
    {.name = "--merge",
     .argument = "RECORD",
     .group = Group::Change,
     .help = "add that record's balance to this account and free\n"
             "it (not past the maximum balance, unless --force)",
     .apply =
         [](Options& o, std::string_view, const std::string& value, std::string& error) {
           if (!setChange(o, Change::Merge, error)) return false;
           if (!parseLong(value, o.mergeFrom) || o.mergeFrom < 2) {
             error =
                 "--merge takes a record number of an account (2 and up), not \"" + value + "\"";
             return false;
           }
           return true;
         }},
    {.name = "--reset-day",
     .group = Group::Change,
     .help = "set the day's deposits and withdrawals to 0",
     .apply = [](Options& o, std::string_view, const std::string&,
                 std::string& error) { return setChange(o, Change::ResetDay, error); }},
    {.name = "--dry-run",
     .group = Group::Change,
     .help = "show what would change, change nothing",
     .apply = setFlag<&Options::dryRun>},
    {.name = "--force",
     .group = Group::Change,
     .help = "past the maximum balance, or to a name in use",
     .apply = setFlag<&Options::force>},

    {.name = "--help", .group = Group::Tool, .help = "this text", .apply = setFlag<&Options::help>},
    {.name = "-h", .group = Group::Tool, .apply = setFlag<&Options::help>},
    {.name = "--version",
     .group = Group::Tool,
     .help = "the tool's version",
     .apply = setFlag<&Options::version>},
};

constexpr bool everyRowHasItsApply() {
  return std::all_of(std::begin(kOptions), std::end(kOptions),
                     [](const OptionRow& row) { return row.apply != nullptr; });
}
static_assert(everyRowHasItsApply(), "an option without what it sets");

constexpr bool everyNameFitsItsColumn() {
  return std::all_of(std::begin(kOptions), std::end(kOptions), [](const OptionRow& row) {
    const std::size_t width =
        row.name.size() + (row.argument.empty() ? 0 : 1 + row.argument.size());
    return width < kHelpNameWidth;
  });
}
static_assert(everyNameFitsItsColumn(), "an option too wide for --help's column");

constexpr bool everyNameOnce() {
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    for (std::size_t j = i + 1; j < std::size(kOptions); ++j)
      if (kOptions[i].name == kOptions[j].name) return false;
  return true;
}
static_assert(everyNameOnce(), "two rows of one option");

const OptionRow* findOption(std::string_view name) {
  const auto* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [&](const OptionRow& row) { return row.name == name; });
  return found == std::end(kOptions) ? nullptr : found;
}

void appendOptionHelp(std::string& text, const OptionRow& row) {
  std::string usage(row.name);
  if (!row.argument.empty()) {
    usage += '=';
    usage += row.argument;
  }
  std::string_view help = row.help;
  bool first = true;
  while (!help.empty()) {
    const std::size_t end = help.find('\n');
    text.append(kHelpIndent, ' ');
    text += first ? PadRight(usage, kHelpNameWidth) : std::string(kHelpNameWidth, ' ');
    text += help.substr(0, end);
    text += '\n';
    help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
    first = false;
  }
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  bool pathGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        hasValue = true;
      }
    }
    if (const OptionRow* row = findOption(name)) {
      if (!row->argument.empty() && !hasValue) {
        if (i + 1 >= args.size()) {
          error = name + " needs a value";
          return false;
        }
        value = args[++i];
      }
      if (!row->apply(options, name, value, error)) return false;
    } else if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      if (pathGiven) {
        error = "only one account file at a time, not also \"" + arg + "\"";
        return false;
      }
      options.path = arg;
      pathGiven = true;
    }
  }
  if (options.change != Change::None &&
      options.accountName.empty() == (options.accountRecord == 0)) {
    error = "a change needs the account: --account=NAME or --record=N (one of them)";
    return false;
  }
  const int actions = (options.check ? 1 : 0) + (options.journal ? 1 : 0) +
                      (options.change != Change::None ? 1 : 0);
  if (actions > 1) {
    error =
        "--check, --journal and a change (--give, --take, --rename, --merge, --reset-day) "
        "go one at a time";
    return false;
  }
  if ((options.check || options.journal) &&
      (!options.accountName.empty() || options.accountRecord != 0)) {
    error =
        "--account and --record choose an account to show or change, not for --check or "
        "--journal (--journal --name=TEXT chooses lines)";
    return false;
  }
  if (!options.accountName.empty() && options.accountRecord != 0) {
    error = "--account=NAME or --record=N, not both";
    return false;
  }
  if (options.change == Change::None && (options.dryRun || options.force)) {
    error =
        "--dry-run and --force go with a change (--give, --take, --rename, --merge, "
        "--reset-day)";
    return false;
  }
  return true;
}

std::string HelpText() {
  std::string text;
  for (const GroupLead& group : kGroupLeads) {
    text += group.lead;
    for (const OptionRow& row : kOptions)
      if (row.group == group.group) appendOptionHelp(text, row);
  }
  text += kHelpEnd;
  return text;
}

std::string_view VersionText() {
  return kVersion;
}

}  // namespace accounts
