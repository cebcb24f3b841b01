// The driver's operations over a real pseudo-terminal: status codes,
// claiming of the two port blocks, all-or-nothing sends, read limits and the
// sent counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/serial/serial.h"
#include "pty_fixture.h"

namespace {

// Ports 1 and 2 read the same before and after the rewrite. Ports 3 to 8 get new bases and IRQ 3.
// Rows 9 and 16, the ends of the upper range, keep base 0x3F8 and change only from IRQ 4 to 3.
TEST_F(SerialTest, PortTableStartsWithTheDosAddressesAndPs2RewritesThem) {
  struct Row {
    int port, base, irq, ps2Base, ps2Irq;
  } rows[] = {
      {1, 0x3F8, 4, 0x3F8, 4},  {2, 0x2F8, 3, 0x2F8, 3},  {3, 0x3E8, 4, 0x3220, 3},
      {4, 0x2E8, 3, 0x3228, 3}, {5, 0x3F8, 4, 0x4220, 3}, {6, 0x2F8, 4, 0x4228, 3},
      {7, 0x3E8, 4, 0x5220, 3}, {8, 0x2E8, 4, 0x5228, 3}, {9, 0x3F8, 4, 0x3F8, 3},
      {16, 0x3F8, 4, 0x3F8, 3},
  };
  // The starting values have to be read first, because ComUsePs2Ports changes the driver's table
  // in place and the second loop sees only the result.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.port);
    int base = 0, irq = 0;
    ASSERT_EQ(com.ComGetAddress(r.port, base, irq), ComStatus::Ok);
    EXPECT_EQ(base, r.base);
    EXPECT_EQ(irq, r.irq);
  }
  com.ComUsePs2Ports();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.port);
    int base = 0, irq = 0;
    com.ComGetAddress(r.port, base, irq);
    EXPECT_EQ(base, r.ps2Base);
    EXPECT_EQ(irq, r.ps2Irq);
  }
}

TEST_F(SerialTest, SetAddressChecksPortAndIrqOnly) {
  // Only the IRQ is wrong here, so a refusal that had already stored the base would show as 0x1234
  // in the read that follows.
  EXPECT_EQ(com.ComSetAddress(2, 0x1234, 16), ComStatus::BadIrq);
  int base = 0, irq = 0;
  com.ComGetAddress(2, base, irq);
  EXPECT_EQ(base, 0x2F8);  // refused: nothing changed
  EXPECT_EQ(irq, 3);
  EXPECT_EQ(com.ComSetAddress(0, 0x2F8, 3), ComStatus::BadPort);
  EXPECT_EQ(com.ComSetAddress(17, 0x2F8, 3), ComStatus::BadPort);
  // The base refused together with IRQ 16 is taken with IRQ 7, which shows that the base itself is
  // not judged.
  EXPECT_EQ(com.ComSetAddress(2, 0x1234, 7), ComStatus::Ok);
  com.ComGetAddress(2, base, irq);
  EXPECT_EQ(base, 0x1234);
  EXPECT_EQ(irq, 7);
}

TEST_F(SerialTest, PortNumbersOutsideOneToSixteenAreRefusedByEveryOperation) {
  // 0 and 17 lie just outside the range on either side; -1 covers a negative number.
  for (int port : {0, 17, -1}) {
    SCOPED_TRACE(port);
    int count = 0, sent = 0, waiting = 0;
    ComStatus status = ComStatus::Ok;
    ModemBits bits;
    // The format is a valid one, so the port number is the only thing left to refuse.
    EXPECT_EQ(com.ComOpen(port, 2400, 0, 1, 8), ComStatus::BadPort);
    EXPECT_EQ(com.ComSend(port, "x"), ComStatus::BadPort);
    // ComRead returns the bytes and answers through its last argument. The status starts as Ok, so
    // BadPort must have been written by the call.
    EXPECT_EQ(com.ComRead(port, 1, status), "");
    EXPECT_EQ(status, ComStatus::BadPort);
    EXPECT_EQ(com.ComInCount(port, count), ComStatus::BadPort);
    EXPECT_EQ(com.ComOutStatus(port, sent, waiting), ComStatus::BadPort);
    EXPECT_EQ(com.ComModemBits(port, bits), ComStatus::BadPort);
    EXPECT_EQ(com.ComSuspend(port), ComStatus::BadPort);
    EXPECT_EQ(com.ComResume(port), ComStatus::BadPort);
    EXPECT_EQ(com.ComClose(port), ComStatus::BadPort);
    EXPECT_EQ(com.ComSetBacking(port, LineBacking{}), ComStatus::BadPort);
  }
}

// The order is baud, parity, stop bits, data bits. Rows with several bad values pin it: 1, 9, 3, 9
// is wrong in all four and must answer BadBaud. The high rates are passed as negative hundredths,
// -576 for 57600, so neither 57600 nor its 16-bit form, 57600 - 65536 = -7936, is accepted.
TEST_F(SerialTest, OpenChecksItsArgumentsInOrderAndARefusalTouchesNothing) {
  struct Case {
    const char* what;
    int baud, parity, stop, data;
    ComStatus status;
  } cases[] = {
      {"baud -768", -768, 0, 1, 8, ComStatus::BadBaud},
      {"57600 as itself", 57600, 0, 1, 8, ComStatus::BadBaud},
      {"57600 as its low 16 bits", -7936, 0, 1, 8, ComStatus::BadBaud},
      {"38400 as itself", 38400, 0, 1, 8, ComStatus::BadBaud},
      {"baud before parity", 1, 9, 3, 9, ComStatus::BadBaud},
      {"parity 5", 2400, 5, 1, 8, ComStatus::BadParity},
      {"parity before stop bits", 2400, 5, 0, 4, ComStatus::BadParity},
      {"stop bits 0", 2400, 0, 0, 8, ComStatus::BadStopBits},
      {"stop bits 3", 2400, 0, 3, 8, ComStatus::BadStopBits},
      {"stop before data bits", 2400, 0, 3, 9, ComStatus::BadStopBits},
      {"data bits 4", 2400, 0, 1, 4, ComStatus::BadDataBits},
      {"data bits 9", 2400, 0, 1, 9, ComStatus::BadDataBits},
  };
  Pty pty;
  // Pty leaves the path empty when it cannot set up its terminal; the rows below would then have
  // no device to leave untouched.
  ASSERT_FALSE(pty.slavePath.empty());
  ASSERT_EQ(com.ComSetBacking(1, pty.backing()), ComStatus::Ok);
  termios before{};
  // On a pseudo-terminal the master shows the settings the slave side uses, so a refused open that
  // had reprogrammed the line would be seen from here.
  ASSERT_EQ(tcgetattr(pty.master, &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(com.ComOpen(1, c.baud, c.parity, c.stop, c.data), c.status);
    termios after{};
    tcgetattr(pty.master, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    // inCountOf presets the count to -1, so -1 means the refused call did not write it.
    EXPECT_EQ(inCount(1), -1) << "the port must stay closed";
    int count = 0;
    EXPECT_EQ(com.ComInCount(1, count), ComStatus::NotOpen);
  }
}

TEST_F(SerialTest, EveryBaudCodeOfTheTableOpens) {
  // 2000 and 14400 have no speed constant in Linux's termios, yet they must open like the others.
  // Only the answer is checked here, not the speed the line gets.
  const int codes[] = {50,   75,   110,  134,  150,   300,   600,  1200, 1800,
                       2000, 2400, 4800, 9600, 14400, 19200, -384, -576, -1152};
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  for (int code : codes) {
    SCOPED_TRACE(code);
    // Closing after each code lets the next open start from a closed port.
    EXPECT_EQ(com.ComOpen(1, code, 0, 1, 8), ComStatus::Ok);
    EXPECT_EQ(com.ComClose(1), ComStatus::Ok);
  }
}

TEST_F(SerialTest, AMissingDeviceAnswersNineAndLeavesThePortUnbound) {
  LineBacking missing;
  missing.devicePath = "/nonexistent/ttyS9";
  // The path is not tried when the backing is set; the missing device shows only when an operation
  // needs it.
  ASSERT_EQ(com.ComSetBacking(3, missing), ComStatus::Ok);
  EXPECT_EQ(com.ComOpen(3, 2400, 0, 1, 8), ComStatus::NoUart);
  int count = 0;
  // NotOpen here would mean that the failed open had left port 3 holding a block.
  EXPECT_EQ(com.ComInCount(3, count), ComStatus::NoUart);
  // Both blocks are still free: two other ports can be bound.
  Pty a, b;
  com.ComSetBacking(1, a.backing());
  com.ComSetBacking(2, b.backing());
  // If port 3 had kept a block, the second of these opens would answer NoBlock.
  EXPECT_EQ(com.ComOpen(1, 2400, 0, 1, 8), ComStatus::Ok);
  EXPECT_EQ(com.ComOpen(2, 2400, 0, 1, 8), ComStatus::Ok);
}

TEST_F(SerialTest, AThirdPortFindsNoFreeBlockAndABoundPortOnlyNeedsOpening) {
  Pty a, b, c;
  com.ComSetBacking(1, a.backing());
  com.ComSetBacking(2, b.backing());
  com.ComSetBacking(3, c.backing());
  int count = 0;
  // Any operation binds a port; a bound port that is not open answers -7.
  EXPECT_EQ(com.ComInCount(1, count), ComStatus::NotOpen);
  // This takes the second block; port 1 holds the first although it was never opened.
  EXPECT_EQ(com.ComOpen(2, 9600, 0, 1, 8), ComStatus::Ok);
  EXPECT_EQ(com.ComOpen(3, 9600, 0, 1, 8), ComStatus::NoBlock);
  EXPECT_EQ(com.ComInCount(3, count), ComStatus::NoBlock);
  EXPECT_EQ(com.ComOpen(1, 9600, 0, 1, 8), ComStatus::Ok);
  // Closing does not release a block.
  EXPECT_EQ(com.ComClose(1), ComStatus::Ok);
  // Port 1 is closed at this point, but its block is still its own, so port 3 is refused as
  // before.
  EXPECT_EQ(com.ComOpen(3, 9600, 0, 1, 8), ComStatus::NoBlock);
  EXPECT_EQ(com.ComClose(1), ComStatus::NotOpen);
}

TEST_F(SerialTest, SendIsAllOrNothingAgainstTheRingSize) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  // Suspended, the driver leaves queued bytes in the ring.
  ASSERT_EQ(com.ComSuspend(1), ComStatus::Ok);
  // One byte more than the ring holds is refused even when the ring is empty, and none of it may
  // be queued.
  EXPECT_EQ(com.ComSend(1, std::string(8193, 'x')), ComStatus::NoRoom);
  EXPECT_EQ(pending(1), 0);
  EXPECT_EQ(com.ComSend(1, ""), ComStatus::Ok);
  std::string block;
  // 26 does not divide 8192, so a piece lost or repeated where the ring wraps would normally shift
  // the letters and show in the comparison.
  for (int i = 0; i < 8192; ++i) block.push_back(static_cast<char>('a' + i % 26));
  EXPECT_EQ(com.ComSend(1, block.substr(0, 100)), ComStatus::Ok);
  // 100 and 8092 bytes fill the ring to its last place, so the single byte sent next must be
  // refused without disturbing the count.
  EXPECT_EQ(com.ComSend(1, block.substr(100)), ComStatus::Ok);
  EXPECT_EQ(pending(1), 8192);
  EXPECT_EQ(com.ComSend(1, "z"), ComStatus::NoRoom);
  EXPECT_EQ(pending(1), 8192);
  ASSERT_EQ(com.ComResume(1), ComStatus::Ok);
  EXPECT_EQ(pty.receive(8192), block);
  EXPECT_TRUE(waitFor([&] { return pending(1) == 0; }));
}

// The limit passed is treated as unsigned, so -1 becomes a huge number and is cut to 1024. With
// 1500 waiting, that read returns 1024 and leaves 476.
TEST_F(SerialTest, ReadTakesAtMost1024AndCountsZeroAsOneAndNegativeAsUnsigned) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  struct Case {
    const char* what;
    int waiting, n, returned;
  } cases[] = {
      {"255 with 3 waiting", 3, 255, 3},  {"2000 with 1500 waiting", 1500, 2000, 1024},
      {"0 counts as 1", 5, 0, 1},         {"-1 is more than 1024", 1500, -1, 1024},
      {"exactly 1024", 1024, 1024, 1024}, {"7 of 10", 10, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent;
    for (int i = 0; i < c.waiting; ++i) sent.push_back(static_cast<char>('0' + i % 10));
    pty.type(sent);
    // type() returns once the terminal has the bytes; the driver moves them to the ring on its own
    // thread, so the read has to wait for the full count.
    ASSERT_TRUE(waitFor([&] { return inCount(1) == c.waiting; }));
    ComStatus status = static_cast<ComStatus>(1);  // no operation answers 1
    EXPECT_EQ(com.ComRead(1, c.n, status), sent.substr(0, static_cast<std::size_t>(c.returned)));
    EXPECT_EQ(status, ComStatus::Ok);
    // At most 476 bytes remain, which one read can take whole. One of the two reads below is
    // therefore empty, and the order in which + evaluates them does not matter.
    EXPECT_EQ(inCount(1), c.waiting - c.returned);
    // Empty the ring for the next row; the rest comes out in order.
    EXPECT_EQ(com.ComRead(1, 2048, status) + com.ComRead(1, 2048, status),
              sent.substr(static_cast<std::size_t>(c.returned)));
  }
  // An open port with nothing waiting answers Ok and an empty string, so only the status tells
  // this from a refusal.
  ComStatus status = static_cast<ComStatus>(1);  // no operation answers 1
  EXPECT_EQ(com.ComRead(1, 10, status), "");
  EXPECT_EQ(status, ComStatus::Ok);
}

// A caller who pastes more than the ring holds loses nothing: the ring
// fills exactly, the rest waits on the line, and all of it comes out in order
// as the door reads (the Enter at the end of a long line among it).
TEST_F(SerialTest, AFloodNobodyReadsFillsTheRingExactlyAndTheRestWaitsOnTheLine) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, -1152, 0, 1, 8), ComStatus::Ok);
  std::string flood;
  // The pattern repeats every 251 bytes, which divides neither the 1024 of a read nor a ring of
  // 8192, so a lost block would break the sequence.
  for (int i = 0; i < 10000; ++i) flood.push_back(static_cast<char>(i * 7 % 251));
  pty.type(flood);
  ASSERT_TRUE(waitFor([&] { return inCount(1) == kRingSize; }));
  std::string kept;
  ComStatus status = ComStatus::Ok;
  // The condition does the reading itself: each try adds up to 1024 bytes, and an empty read just
  // leads to another wait. Using >= lets surplus bytes end the loop and fail the comparison
  // instead of running out the time.
  ASSERT_TRUE(waitFor([&] {
    kept += com.ComRead(1, 1024, status);
    return kept.size() >= flood.size();
  }));
  EXPECT_EQ(kept, flood);
  LineCounters counters;
  com.ComLineCounters(1, counters);
  // No overruns shows that the excess was held back on the line, not dropped.
  EXPECT_EQ(counters.overruns, 0);
}

TEST_F(SerialTest, OutStatusResetsTheSentCounter) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  ASSERT_EQ(com.ComSend(1, "hello"), ComStatus::Ok);
  int total = 0;
  // Each ComOutStatus call gives only what was sent since the last one, so the parts must be added
  // up: 2 and then 3 make 5. A call whose result was ignored would lose its part for good.
  ASSERT_TRUE(waitFor([&] {
    int sent = 0, waiting = 0;
    com.ComOutStatus(1, sent, waiting);
    total += sent;
    return waiting == 0 && total == 5;
  }));
  // Starting from -1 makes sure that both zeros are written by the call.
  int sent = -1, waiting = -1;
  EXPECT_EQ(com.ComOutStatus(1, sent, waiting), ComStatus::Ok);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(waiting, 0);
  EXPECT_EQ(pty.receive(5), "hello");
}

TEST_F(SerialTest, EveryByteValueCrossesAnOpenDeviceUnchanged) {
  Pty pty;
  com.ComSetBacking(1, pty.backing());
  ASSERT_EQ(com.ComOpen(1, 9600, 0, 1, 8), ComStatus::Ok);
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_EQ(com.ComSend(1, all), ComStatus::Ok);
  EXPECT_EQ(pty.receive(256), all);
  // Among these are the bytes a cooked line acts on, such as 3 for interrupt, 4 for end of file
  // and 13 for Enter. They arrive as data only because the open made the line raw.
  pty.type(all);
  ASSERT_TRUE(waitFor([&] { return inCount(1) == 256; }));
  ComStatus status = ComStatus::Ok;
  EXPECT_EQ(com.ComRead(1, 1024, status), all);
}

TEST_F(SerialTest, OperationsOnAClosedPortAnswerSeven) {
  Pty pty;
  // The device exists, so the first call can bind the port and the answer is NotOpen, not the
  // NoUart of a missing device.
  com.ComSetBacking(1, pty.backing());
  int count = 0, sent = 0, waiting = 0;
  ComStatus status = ComStatus::Ok;
  ModemBits bits;
  EXPECT_EQ(com.ComSend(1, "x"), ComStatus::NotOpen);
  EXPECT_EQ(com.ComRead(1, 1, status), "");
  EXPECT_EQ(status, ComStatus::NotOpen);
  EXPECT_EQ(com.ComInCount(1, count), ComStatus::NotOpen);
  EXPECT_EQ(com.ComOutStatus(1, sent, waiting), ComStatus::NotOpen);
  EXPECT_EQ(com.ComModemBits(1, bits), ComStatus::NotOpen);
  EXPECT_EQ(com.ComSuspend(1), ComStatus::NotOpen);
  EXPECT_EQ(com.ComResume(1), ComStatus::NotOpen);
  EXPECT_EQ(com.ComClose(1), ComStatus::NotOpen);
}

}  // namespace
