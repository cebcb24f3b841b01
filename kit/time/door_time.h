// The caller's time: the minutes left from the session's end minute and the
// clock, and the changes the door makes to them. Below the terminal, which
// warns and ends the call by these figures, and the session, which sets them
// up from the drop file. Each takes the call's times and the clock it reads;
// the forms without them are the kit's interface names, over the running
// door.
#pragma once

class Clock;
struct CallClock;

float MinutesLeft(const CallClock& times, Clock& clock);
// The end minute from the drop file's minutes at start-up (the reader's step),
// held to 8388608 minutes either way (16 years), so that every change after it
// is exact. An end that has passed leaves 0 minutes (or the board's own figure
// below 0, which time running on does not lower); it is never the next day's.
void StartSessionTime(CallClock& times, Clock& clock, float minutes);
void AdjustTime(CallClock& times, Clock& clock, float minutes);
// The whole minutes since clockReading (seconds since midnight, as the clock
// read then) given back to the caller, also across midnight.
void CreditElapsed(CallClock& times, Clock& clock, double clockReading);
int CurrentMinute(Clock& clock);  // whole minutes since midnight

// The same over the running door's record and clock.
float MinutesLeft();
void StartSessionTime(float minutes);
void AdjustTime(float minutes);
void CreditElapsed(double clockReading);
int CurrentMinute();
