// The caller's time: the minutes left from the session's end minute and the
// clock, and the changes the door makes to them. Below the terminal, which
// warns and ends the call by these figures, and the session, which sets them
// up from the drop file.
#pragma once

float MinutesLeft();
// The end minute from the drop file's minutes at start-up (the reader's step),
// held to 8388608 minutes either way (16 years), so that every change after it
// is exact. An end that has passed leaves 0 minutes (or the board's own figure
// below 0, which time running on does not lower); it is never the next day's.
void StartSessionTime(float minutes);
void AdjustTime(float minutes);
// The whole minutes since clockReading (seconds since midnight, as the clock
// read then) given back to the caller, also across midnight.
void CreditElapsed(double clockReading);
int CurrentMinute();  // whole minutes since midnight
