// Macros of display files: "@NAME@" spans that give a value of the caller's
// record or the clock, or perform an action and give nothing.
#include <array>
#include <cmath>
#include <string>

#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/clock.h"

namespace {

struct Macro {
  std::string_view name;
  std::string (*value)(Door& call);
};

std::string runService(Door& call, std::string_view command) {
  call.session.displayCommand = std::string(command);
  TextService(call);
  return "";
}

// Looked up in this order; the first equal name wins.
constexpr std::array<Macro, 28> kMacros = {{
    {"@BYTESLEFT@", [](Door& call) { return NumberTextDouble(call.session.bytesLeftToday); }},
    {"@BYTELIMIT@", [](Door& call) { return NumberTextDouble(call.session.downloadLimitK); }},
    {"@CITY@", [](Door& call) { return call.session.city.str(); }},
    {"@DATAPHONE@", [](Door& call) { return call.session.dataPhone.str(); }},
    {"@DLBYTES@", [](Door& call) { return NumberTextDouble(call.session.downloadKToday); }},
    {"@DLFILES@", [](Door& call) { return IntegerText(call.session.downloadCount); }},
    {"@EXPDATE@", [](Door& call) { return call.session.expirationDate.str(); }},
    {"@FIRST@",
     [](Door& call) {
       call.session.displayCommand = "NAME";
       call.session.displayArgument = call.session.userFirstName;
       TextService(call);
       return call.session.displayResult;
     }},
    {"@FIRSTU@", [](Door& call) { return call.session.userFirstName; }},
    {"@HOMEPHONE@", [](Door& call) { return call.session.homePhone.str(); }},
    {"@KBLEFT@",
     [](Door& call) { return NumberTextDouble(std::floor(call.session.bytesLeftToday / 1024)); }},
    {"@LASTDATEON@", [](Door& call) { return call.session.lastDateOn.str(); }},
    {"@LASTTIMEON@", [](Door& call) { return call.session.lastTimeOn.str(); }},
    {"@MINLEFT@",
     [](Door& call) { return NumberText(MinutesLeft(call.session, call.clocks.clock())); }},
    {"@NUMTIMESON@", [](Door& call) { return IntegerText(call.session.timesOn); }},
    {"@SECURITY@", [](Door& call) { return IntegerText(call.session.securityLevel); }},
    {"@TIMELEFT@",
     [](Door& call) { return NumberText(MinutesLeft(call.session, call.clocks.clock())); }},
    {"@UPBYTES@", [](Door& call) { return NumberTextDouble(call.session.uploadBytes); }},
    {"@UPFILES@", [](Door& call) { return IntegerText(call.session.uploadCount); }},
    {"@USER@", [](Door& call) { return call.session.userName; }},
    {"@BOARDNAME@", [](Door& call) { return call.session.boardName; }},
    {"@NODE@", [](Door& call) { return NumberText(call.session.nodeNumber); }},
    {"@SYSDATE@", [](Door& call) { return call.clocks.clock().dateText(); }},
    {"@SYSTIME@", [](Door& call) { return call.clocks.clock().timeText().substr(0, 5); }},
    {"@BEEP@",
     [](Door& call) {
       DoorBeep(call);
       return std::string();
     }},
    {"@CLS@",
     [](Door& call) {
       DoorCls(call);
       return std::string();
     }},
    {"@MORE@", [](Door& call) { return runService(call, "MORE"); }},
    {"@WAIT@", [](Door& call) { return runService(call, "PRES"); }},
}};

}  // namespace

std::string ExpandMacro(Door& call, std::string_view span) {
  for (const Macro& macro : kMacros)
    if (macro.name == span) return macro.value(call);
  return "";  // an unknown name disappears with its two "@"
}
