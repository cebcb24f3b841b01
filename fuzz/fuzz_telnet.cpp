// The telnet layer of a caller on a socket: any bytes a client sends, in
// pieces of any length. The data left does not depend on how the stream was
// split, never grows, and answers are whole commands; the door never answers
// a refusal of something that is already off (which would start a loop of
// answers with a client that does the same); what the door encodes reads
// back as the bytes it sent; Enter as CR NUL or CR LF folds to one CR
// wherever the pieces break.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/line/telnet.h"

namespace {

using fuzzsupport::require;

struct Result {
  std::string data;
  std::string answers;
};

Result receiveAll(const std::string& stream, const std::vector<std::size_t>& pieces) {
  telnet::Receiver receiver;
  Result result;
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < stream.size()) {
    std::size_t length = next < pieces.size() ? pieces[next++] : stream.size() - at;
    if (length == 0) length = 1;
    if (length > stream.size() - at) length = stream.size() - at;
    std::string chunk = stream.substr(at, length);
    auto* bytes = reinterpret_cast<unsigned char*>(chunk.data());
    const std::size_t before = result.answers.size();
    const std::size_t kept = telnet::receive(receiver, bytes, chunk.size(), result.answers);
    require(kept <= chunk.size(), "receive never adds data");
    // Answers come as whole three-byte negotiations.
    const std::string fresh = result.answers.substr(before);
    require(fresh.size() % 3 == 0, "answers are whole commands");
    for (std::size_t i = 0; i + 2 < fresh.size(); i += 3) {
      const auto verb = static_cast<unsigned char>(fresh[i + 1]);
      require(static_cast<unsigned char>(fresh[i]) == telnet::kIac && verb >= telnet::kWill &&
                  verb <= telnet::kDont,
              "an answer is IAC WILL, WONT, DO or DONT and an option");
    }
    result.data.append(chunk, 0, kept);
    at += length;
  }
  return result;
}

std::string fold(const std::string& stream, const std::vector<std::size_t>& pieces) {
  telnet::CrFolder folder;
  std::string out;
  std::size_t at = 0;
  std::size_t next = 0;
  while (at < stream.size()) {
    std::size_t length = next < pieces.size() ? pieces[next++] : stream.size() - at;
    if (length == 0) length = 1;
    if (length > stream.size() - at) length = stream.size() - at;
    std::string chunk = stream.substr(at, length);
    const std::size_t kept =
        telnet::foldCr(folder, reinterpret_cast<unsigned char*>(chunk.data()), chunk.size());
    require(kept <= chunk.size(), "folding never adds bytes");
    out.append(chunk, 0, kept);
    at += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::size_t> pieces(6);
  for (std::size_t& piece : pieces) piece = input.ConsumeIntegralInRange<std::size_t>(0, 8);
  const std::string stream = input.ConsumeRemainingBytesAsString();

  const Result whole = receiveAll(stream, {});
  const Result split = receiveAll(stream, pieces);
  require(split.data == whole.data, "the data does not depend on the split");
  require(split.answers == whole.answers, "the answers do not depend on the split");

  // A refusal of an option that is off is never answered.
  for (const unsigned char verb : {telnet::kWont, telnet::kDont}) {
    telnet::Receiver fresh;
    std::string answers;
    for (int option = 0; option < 256; option += 37) {
      unsigned char command[3] = {telnet::kIac, verb, static_cast<unsigned char>(option)};
      telnet::receive(fresh, command, 3, answers);
    }
    require(answers.empty(), "a refusal of what is off gets no answer");
  }

  // Encoding the stream as data and receiving it gives the stream back.
  std::string encoded;
  telnet::encode(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), encoded);
  const Result back = receiveAll(encoded, pieces);
  require(back.data == stream, "encoded data reads back as sent");
  require(back.answers.empty(), "encoded data asks nothing");

  require(fold(stream, pieces) == fold(stream, {}), "folding does not depend on the split");
  // The reference: a CR takes the LF or NUL right after it with it.
  std::string expected;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    expected += stream[i];
    if (stream[i] == '\r' && i + 1 < stream.size() &&
        (stream[i + 1] == '\n' || stream[i + 1] == '\0')) {
      ++i;
    }
  }
  require(fold(stream, {}) == expected, "CR LF and CR NUL fold to CR, nothing else changes");
  return 0;
}
