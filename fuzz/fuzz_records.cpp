// The record layer of the DOS file services, under which the account file
// lives: a script of record and byte reads and writes, locks and length
// queries through two opens of one file, checked against a plain model of the
// file's bytes. A record past the end reads as NULs, a short record is padded,
// a long one refused with 50, a bad record number gives 63, and a range that
// the other open holds locked gives 70 and changes nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/files/dos_files.h"

namespace {

// The target's own file table, as the door has one.
dosfile::FileTable& files() {
  static dosfile::FileTable table;
  return table;
}

using fuzzsupport::require;

struct Model {
  std::string bytes;
  long recordLength = 0;

  std::string record(long number) const {
    std::string out(static_cast<std::size_t>(recordLength), '\0');
    const std::size_t start = static_cast<std::size_t>((number - 1) * recordLength);
    for (std::size_t i = 0; i < out.size() && start + i < bytes.size(); ++i)
      out[i] = bytes[start + i];
    return out;
  }
  void write(std::size_t offset, std::string_view data) {
    if (data.empty()) return;  // a write of nothing leaves the length alone
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), '\0');
    bytes.replace(offset, data.size(), data);
  }
};

// Records 1..64 (and a few bad numbers) of at most 300 bytes keep files small.
constexpr long kMaxRecord = 64;

struct Lock {
  bool held = false;
  long first = 0;
  long last = 0;
};

bool overlaps(const Lock& lock, long first, long last) {
  return lock.held && first <= lock.last && lock.first <= last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string& dir = fuzzsupport::scratchDirectory();
  const std::string name = dir + "/records.dat";
  Model model;
  model.recordLength = input.ConsumeIntegralInRange<long>(1, 300);
  model.bytes = input.ConsumeRandomLengthString(2048);
  fuzzsupport::writeScratchFile("records.dat", model.bytes);

  files().setShareRetry(0, 0);
  const int a = files().lowestFreeFileNumber();
  require(files().openFile(a, name, dosfile::OpenMode::Random, static_cast<int>(model.recordLength),
                           true) == dosfile::FileCode::Ok,
          "first open");
  const int b = files().lowestFreeFileNumber();
  require(b != a, "the second open takes another number");
  require(files().openFile(b, name, dosfile::OpenMode::Random, static_cast<int>(model.recordLength),
                           true) == dosfile::FileCode::Ok,
          "second open");
  Lock locks[2];

  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    const int who = input.ConsumeBool() ? 1 : 0;
    const int number = who == 0 ? a : b;
    const Lock& other = locks[1 - who];
    const long record = input.ConsumeIntegralInRange<long>(-1, kMaxRecord);
    const int operation = input.ConsumeIntegralInRange<int>(0, 6);
    // FUZZ_TRACE=1 shows the script of a kept input, to report it readably.
    static const bool trace = std::getenv("FUZZ_TRACE") != nullptr;
    if (trace) {
      std::fprintf(stderr, "open %d: operation %d record %ld (length %ld, file %zu bytes)\n", who,
                   operation, record, model.recordLength, model.bytes.size());
    }
    switch (operation) {
      case 0: {  // read a record
        std::string got;
        const dosfile::FileCode code = files().getRecord(number, record, got);
        if (record < 1) {
          require(code == dosfile::FileCode::BadRecordNumber, "getRecord below 1 gives 63");
        } else if (overlaps(other, record, record)) {
          require(code == dosfile::FileCode::PermissionDenied,
                  "a record locked by the other open gives 70");
        } else {
          require(code == dosfile::FileCode::Ok, "getRecord works");
          require(got == model.record(record), "getRecord gives the record's bytes");
        }
        break;
      }
      case 1: {  // write a record
        const std::string bytes =
            input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(
                0, static_cast<std::size_t>(model.recordLength) + 2));
        const dosfile::FileCode code = files().putRecord(number, record, bytes);
        if (record < 1) {
          require(code == dosfile::FileCode::BadRecordNumber, "putRecord below 1 gives 63");
        } else if (bytes.size() > static_cast<std::size_t>(model.recordLength)) {
          require(code == dosfile::FileCode::FieldOverflow, "a long record gives 50");
        } else if (overlaps(other, record, record)) {
          require(code == dosfile::FileCode::PermissionDenied,
                  "a record locked by the other open gives 70");
        } else {
          require(code == dosfile::FileCode::Ok, "putRecord works");
          std::string padded = bytes;
          padded.resize(static_cast<std::size_t>(model.recordLength), '\0');
          model.write(static_cast<std::size_t>((record - 1) * model.recordLength), padded);
        }
        break;
      }
      case 2: {  // lock a range of records
        const long last = record + input.ConsumeIntegralInRange<long>(-1, 3);
        Lock& mine = locks[who];
        if (mine.held) break;  // one lock per open keeps the model plain
        const dosfile::FileCode code = files().lockRecords(number, record, last);
        if (record < 1 || last < record) {
          require(code == dosfile::FileCode::BadRecordNumber, "a bad lock range gives 63");
        } else if (overlaps(other, record, last)) {
          require(code == dosfile::FileCode::PermissionDenied, "a lock over the other's gives 70");
        } else {
          require(code == dosfile::FileCode::Ok, "lockRecords works");
          mine = Lock{true, record, last};
        }
        break;
      }
      case 3: {  // unlock what this open holds
        Lock& mine = locks[who];
        if (!mine.held) break;
        require(files().unlockRecords(number, mine.first, mine.last) == dosfile::FileCode::Ok,
                "unlockRecords works");
        mine = Lock{};
        break;
      }
      case 4: {  // raw bytes
        const long offset = input.ConsumeIntegralInRange<long>(0, 4096);
        const std::string bytes = input.ConsumeRandomLengthString(64);
        const long first = offset / model.recordLength + 1;
        const long last = (offset + static_cast<long>(bytes.size()) - 1) / model.recordLength + 1;
        const dosfile::FileCode code = files().writeBytes(number, offset, bytes);
        if (trace)
          std::fprintf(stderr, "  writeBytes at %ld, %zu bytes: %d\n", offset, bytes.size(), code);
        if (!bytes.empty() && overlaps(other, first, last)) {
          require(code == dosfile::FileCode::PermissionDenied,
                  "bytes locked by the other open give 70");
        } else {
          require(code == dosfile::FileCode::Ok, "writeBytes works");
          model.write(static_cast<std::size_t>(offset), bytes);
        }
        break;
      }
      case 5: {
        const long offset = input.ConsumeIntegralInRange<long>(0, 4096);
        const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 128);
        std::string got;
        const long first = offset / model.recordLength + 1;
        const long last = (offset + static_cast<long>(count) - 1) / model.recordLength + 1;
        const dosfile::FileCode code = files().readBytes(number, offset, count, got);
        if (count > 0 && overlaps(other, first, last)) {
          require(code == dosfile::FileCode::PermissionDenied,
                  "bytes locked by the other open give 70");
        } else {
          require(code == dosfile::FileCode::Ok, "readBytes works");
          const std::size_t start = static_cast<std::size_t>(offset);
          const std::string want =
              start >= model.bytes.size() ? std::string() : model.bytes.substr(start, count);
          require(got == want, "readBytes gives the bytes that are there");
        }
        break;
      }
      case 6: {
        long length = -1;
        require(files().fileLength(number, length) == dosfile::FileCode::Ok, "fileLength works");
        if (trace) std::fprintf(stderr, "  fileLength %ld\n", length);
        require(length == static_cast<long>(model.bytes.size()), "fileLength is the file's size");
        require(files().anyLockByOthers(number) == locks[1 - who].held,
                "anyLockByOthers sees the other open's lock");
        break;
      }
    }
  }
  require(files().closeFile(a) == dosfile::FileCode::Ok &&
              files().closeFile(b) == dosfile::FileCode::Ok,
          "both opens close");
  return 0;
}
