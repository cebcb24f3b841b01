// The time bank: the door's application.
#pragma once

#include <string_view>

#include "app/account_file.h"
#include "app/bank_logic.h"
#include "kit/door/door.h"

// The whole session flow, from DoorStart to DoorClose, in the call's door.
void TimeBankMain(Door& call, std::string_view commandTail);

// The steps of the flow that can be run on their own.
// Reads "Clepsyra.shr" (30 lines) and the event line into the working limits;
// a missing or short file ends the session through the failure handler.
Limits ReadSettings(Door& call, FailureHandler& failures, std::string_view eventLine);
// The menu until the caller chooses 1.
void MenuLoop(Door& call, TimeBankState& state);
// Menu choices 2 and 3: prompt, amount, tests, effects or messages.
void DepositDialogue(Door& call, TimeBankState& state);
void WithdrawalDialogue(Door& call, TimeBankState& state);
