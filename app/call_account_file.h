// The account file as a call opens it: through the door's file table, with
// the door's checks of the call while it waits for the header lock, the
// sysop's screen and log for the calls settled at the open, and the
// hand-back's intent put on the disk before the save.
#pragma once

#include "app/account_file.h"
#include "kit/door/door.h"

// clock stamps the journal and times the waits (the door's clock in use).
AccountFile CallAccountFile(Door& call, Clock& clock);
