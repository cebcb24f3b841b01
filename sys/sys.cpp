// System services on the DOS file layer: the sharing test and retries,
// OpenFile, find-first, the multitasker tests and the attribute helper.
#include "sys/sys.h"

#include <array>
#include <utility>

namespace {

struct ModeLetter {
  std::string_view letter;
  dosfile::OpenMode mode;
};

// The five mode letters, compared case-sensitively and as whole strings.
constexpr std::array kModeLetters{
    ModeLetter{"I", dosfile::OpenMode::Input},  ModeLetter{"O", dosfile::OpenMode::Output},
    ModeLetter{"A", dosfile::OpenMode::Append}, ModeLetter{"R", dosfile::OpenMode::Random},
    ModeLetter{"B", dosfile::OpenMode::Binary},
};

void putWord(std::string& dta, std::size_t offset, unsigned value) {
  dta[offset] = static_cast<char>(value & 0xff);
  dta[offset + 1] = static_cast<char>((value >> 8) & 0xff);
}

// Where DOS puts the found entry in its disk transfer area.
constexpr std::size_t kDtaAttribute = 0x15;
constexpr std::size_t kDtaTime = 0x16;
constexpr std::size_t kDtaDate = 0x18;
constexpr std::size_t kDtaSize = 0x1a;
constexpr std::size_t kDtaName = 0x1e;
constexpr std::size_t kDtaNameWidth = 13;  // 8.3 and its NUL
constexpr std::size_t kDtaMinimum = kDtaName + kDtaNameWidth;

}  // namespace

void ShareInstalled(int& flag) {
  flag = -1;
}

int DvVersion() {
  return 0;
}

int DvVideoSegment(int& major, int& minor) {
  major = 0;
  minor = 0;
  return 0;
}

int MakeAttr(int foreground, int background) {
  if (foreground > 15) {
    foreground -= 16;
    background += 8;
  }
  return foreground + background * 16;
}

void SystemServices::SetShareRetry(int retries, int delay) {
  files_->setShareRetry(retries, delay);
}

void SystemServices::SetMissingFileReporter(std::function<void()> report) {
  missingFileReporter_ = std::move(report);
}

OpenedFile SystemServices::OpenFile(std::string_view name, std::string_view mode, int share,
                                    int recordLength, bool networkMode) {
  if (mode == "I" && !files_->entryPresent(name)) {
    if (missingFileReporter_) missingFileReporter_();
    return {-1, dosfile::FileCode::Ok};
  }
  const int number = files_->lowestFreeFileNumber();
  if (number == 0) return {0, dosfile::FileCode::TooManyFiles};
  // DOS's deny-none and compatibility modes have no Linux form; sharing only
  // decides whether reads and writes honour other nodes' region locks.
  bool shared = share == 1 && networkMode;
  for (const ModeLetter& row : kModeLetters) {
    if (row.letter == mode)
      return {number, files_->openFile(number, name, row.mode, recordLength, shared)};
  }
  return {number, dosfile::FileCode::Ok};
}

dosfile::FindResult SystemServices::FindFirst(std::string_view name, int attribute,
                                              dosfile::FindData& data) {
  return files_->findFirst(name.substr(0, name.find('\0')), attribute & 0xff, data);
}

void SystemServices::FindFirst(std::string_view name, int attribute, std::string& dta,
                               int& result) {
  dosfile::FindData data;
  const dosfile::FindResult found = FindFirst(name, attribute, data);
  result = dosfile::codeNumber(found);
  if (found != dosfile::FindResult::Found) return;
  if (dta.size() < kDtaMinimum) dta.resize(kDtaMinimum, ' ');
  dta[kDtaAttribute] = static_cast<char>(data.attribute);
  putWord(dta, kDtaTime, data.time);
  putWord(dta, kDtaDate, data.date);
  putWord(dta, kDtaSize, data.size & 0xffff);
  putWord(dta, kDtaSize + 2, data.size >> 16);
  for (std::size_t i = 0; i < kDtaNameWidth; ++i)
    dta[kDtaName + i] = i < data.name.size() && i < kDtaNameWidth - 1 ? data.name[i] : '\0';
}
