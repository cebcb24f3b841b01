// The account record's 56 bytes as another node, an old version or a damaged
// disk may leave them: decoding any bytes and encoding the record again gives
// the same bytes, and the header check never trusts a header that would let a
// save write over the header or past the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/bank_logic.h"
#include "fuzz/fuzz_support.h"

using fuzzsupport::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const AccountRecord record = DecodeAccountRecord(bytes);
  std::string full(bytes.substr(0, kRecordLength));
  full.resize(kRecordLength, '\0');
  require(EncodeAccountRecord(record) == full, "a decoded record encodes to the same bytes");

  // The length of the file the header stands in: the rest of the input.
  long length = 0;
  if (size >= kRecordLength + 4) std::memcpy(&length, data + kRecordLength, 4);
  const HeaderCheck check = CheckHeader(record, length);
  if (check == HeaderCheck::Sound) {
    require(record.count >= 1 && record.count <= kMaxRecordCount,
            "a sound header counts 1 to 32767 records");
    require(length >= static_cast<long>(record.count) * kRecordLength,
            "a sound header's records are all in the file");
    require(TrimTrailingBlanks(record.name) == "DATABASE", "a sound header is named DATABASE");
  }

  // Any float a computation may give is stored as a 16-bit value without
  // undefined behaviour, rounded to the nearest and held to the range.
  if (size >= 4) {
    float value;
    std::memcpy(&value, data, 4);
    const std::int16_t stored = StoredMinutes(value);
    if (value >= -32768.5f && value <= 32767.5f) {
      require(std::abs(static_cast<float>(stored) - value) <= 0.5f,
              "a value is rounded to the nearest");
    }
  }
  return 0;
}
