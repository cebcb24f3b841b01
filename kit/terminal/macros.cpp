// Macros of display files: "@NAME@" spans that give a value of the caller's
// record or the clock, or perform an action and give nothing.
#include <array>
#include <cmath>
#include <string>

#include "kit/door/door.h"
#include "kit/session/door_session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/clock.h"

namespace {

struct Macro {
  std::string_view name;
  std::string (*value)();
};

std::string runService(std::string_view command) {
  door().displayCommand = std::string(command);
  TextService();
  return "";
}

// Looked up in this order; the first equal name wins.
constexpr std::array<Macro, 28> kMacros = {{
    {"@BYTESLEFT@", [] { return NumberTextDouble(door().bytesLeftToday); }},
    {"@BYTELIMIT@", [] { return NumberTextDouble(door().downloadLimitK); }},
    {"@CITY@", [] { return door().city.str(); }},
    {"@DATAPHONE@", [] { return door().dataPhone.str(); }},
    {"@DLBYTES@", [] { return NumberTextDouble(door().downloadKToday); }},
    {"@DLFILES@", [] { return IntegerText(door().downloadCount); }},
    {"@EXPDATE@", [] { return door().expirationDate.str(); }},
    {"@FIRST@",
     [] {
       door().displayCommand = "NAME";
       door().displayArgument = door().userFirstName;
       TextService();
       return door().displayResult;
     }},
    {"@FIRSTU@", [] { return door().userFirstName; }},
    {"@HOMEPHONE@", [] { return door().homePhone.str(); }},
    {"@KBLEFT@", [] { return NumberTextDouble(std::floor(door().bytesLeftToday / 1024)); }},
    {"@LASTDATEON@", [] { return door().lastDateOn.str(); }},
    {"@LASTTIMEON@", [] { return door().lastTimeOn.str(); }},
    {"@MINLEFT@", [] { return NumberText(MinutesLeft()); }},
    {"@NUMTIMESON@", [] { return IntegerText(door().timesOn); }},
    {"@SECURITY@", [] { return IntegerText(door().securityLevel); }},
    {"@TIMELEFT@", [] { return NumberText(MinutesLeft()); }},
    {"@UPBYTES@", [] { return NumberTextDouble(door().uploadBytes); }},
    {"@UPFILES@", [] { return IntegerText(door().uploadCount); }},
    {"@USER@", [] { return door().userName; }},
    {"@BOARDNAME@", [] { return door().boardName; }},
    {"@NODE@", [] { return NumberText(door().nodeNumber); }},
    {"@SYSDATE@", [] { return theClock().dateText(); }},
    {"@SYSTIME@", [] { return theClock().timeText().substr(0, 5); }},
    {"@BEEP@",
     [] {
       DoorBeep();
       return std::string();
     }},
    {"@CLS@",
     [] {
       DoorCls();
       return std::string();
     }},
    {"@MORE@", [] { return runService("MORE"); }},
    {"@WAIT@", [] { return runService("PRES"); }},
}};

}  // namespace

std::string ExpandMacro(std::string_view span) {
  for (const Macro& macro : kMacros)
    if (macro.name == span) return macro.value();
  return "";  // an unknown name disappears with its two "@"
}
