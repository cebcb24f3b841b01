// The sysop console's keyboard decoder: any bytes a terminal (or a confused
// one) sends, in pieces arriving at any times. Every key is one character or
// NUL and a scan code, no byte is turned into more than one key, and once
// the escape timeout has passed nothing is left waiting.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/console/keyboard.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  keyboard::KeyDecoder decoder;
  double now = 1000;
  std::size_t fed = 0;
  std::size_t keys = 0;
  std::string key;
  while (input.remaining_bytes() > 0) {
    const std::string piece = input.ConsumeRandomLengthString(32);
    // A gap of 0 to 0.1 s before the piece: on either side of the timeout.
    now += input.ConsumeIntegralInRange(0, 100) / 1000.0;
    if (input.ConsumeBool()) decoder.expire(now);
    decoder.feed(piece, now);
    fed += piece.size();
    while (decoder.nextKey(key)) {
      ++keys;
      require(key.size() == 1 || (key.size() == 2 && key[0] == '\0'),
              "a key is a character or NUL and a scan code");
    }
  }
  now += keyboard::kEscapeTimeout * 2;
  decoder.expire(now);
  while (decoder.nextKey(key)) {
    ++keys;
    require(key.size() == 1 || (key.size() == 2 && key[0] == '\0'),
            "a key is a character or NUL and a scan code");
  }
  require(!decoder.waiting(), "nothing waits once the timeout has passed");
  require(keys <= fed, "no byte gives more than one key");
  return 0;
}
