// The output core with any text: display files are the sysop's, and macros
// put the caller's own name, city and the board's fields into what is shown,
// so any bytes, any @ codes and any colour codes reach EmitText. Local mode
// on the in-memory screen with a manual clock; a macro that waits for a key
// gets the keys of the input or ends the door at the inactivity limit (the
// exit every way out of the door takes).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/screen/screen.h"
#include "fuzz/fuzz_support.h"
#include "kit/door/door.h"
#include "kit/record/door_session.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::startDoorRun();

  FuzzedDataProvider input(data, size);
  WinDefine(1, 0, 1, 1, 23, 80);
  WinAnsi(1);
  WinDefine(2, 0, 24, 1, 25, 80);
  WinAnsi(2);
  door().baudRate = 1;
  for (int c = 1; c <= 255; ++c) door().allKeys += static_cast<char>(c);
  door().allowedKeys = door().allKeys;
  door().keyTimeout = 300;
  door().ansiGraphics = input.ConsumeBool() ? Graphics::Ansi : Graphics::None;
  door().userName = input.ConsumeRandomLengthString(40);
  door().userFirstName = input.ConsumeRandomLengthString(20);
  door().boardName = input.ConsumeRandomLengthString(40);
  door().city = input.ConsumeRandomLengthString(30);
  door().sysopFullName = "ANN SYSOP";
  door().foreColor = static_cast<float>(input.ConsumeIntegralInRange(-5, 31));
  door().backColor = static_cast<float>(input.ConsumeIntegralInRange(0, 15));
  door().sessionEndMinute = static_cast<float>(input.ConsumeIntegralInRange(0, 1440));
  door().minutesLeft = static_cast<float>(input.ConsumeIntegralInRange(-10, 999));
  door().timesOn = input.ConsumeIntegral<std::int16_t>();
  door().bytesLeftToday = input.ConsumeFloatingPoint<double>();
  door().uploadBytes = input.ConsumeFloatingPoint<double>();
  console::pushKeys(input.ConsumeRandomLengthString(8));
  const std::string text = input.ConsumeRemainingBytesAsString();

  try {
    EmitText(text);
  } catch (const DoorExit&) {
    // A wait for a key that nobody pressed ended the door.
  }
  int row = 0, col = 0;
  require(
      WinGetCursor(1, row, col) == WinStatus::Ok && row >= 1 && row <= 23 && col >= 1 && col <= 81,
      "the cursor stays in the caller's window");
  fuzzsupport::endDoorRun();
  return 0;
}
