// The time bank: the door's application.
#pragma once

#include <string_view>

// The whole session flow, from DoorStart to DoorClose.
void TimeBankMain(std::string_view commandTail);
