// The main road of a call through the public entry points: the event protocol
// and its order, stop addresses, the reader's bounds, address events, the
// newline flag and the older entry point.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

// Virtual start address for most blocks below. It is independent of where the bytes lie in memory,
// since the virtual entry point takes the address range and the buffer separately, so expected
// addresses are written as offsets from it.
constexpr uint64_t base = 0x10000000;

// mflr r0; b .+16; blr
const std::vector<unsigned char> three = words({0x7c0802a6, 0x48000010, 0x4e800020});

// The argument of the mach event is a pointer to a C string stored as an integer. It is read after
// the decode call has returned, so the string must outlive the call.
std::string mach_name(const entry &e) {
  return reinterpret_cast<const char *>(e.arg);
}

TEST(EventProtocol, WholeBlockInOrder) {
  recorder r;
  const uint64_t stop = decode(r, base, base + 12, three);
  EXPECT_EQ(stop, base + 12);

  // A block that decodes to its end closes with the last "/insn"; no "/insns" follows. The branch
  // alone adds an "addr/" between its open and its close.
  const std::vector<std::string> expected = {"insns", "mach name='%s'", "insn",
                                             "/insn", "insn",  "addr/",
                                             "/insn", "insn",  "/insn"};
  EXPECT_EQ(r.events(), expected);
  const auto events = r.only(entry::event);
  EXPECT_EQ(events[0].arg, base);
  EXPECT_EQ(mach_name(events[1]), "powerpc:common64");
  // An open carries the address of its instruction and a close the address after it, so one close
  // and the next open agree: entries 3 and 4 are both base + 4.
  EXPECT_EQ(events[2].arg, base);
  EXPECT_EQ(events[3].arg, base + 4);
  EXPECT_EQ(events[4].arg, base + 4);
  EXPECT_EQ(events[5].arg, base + 4 + 16);  // the branch target, virtual
  EXPECT_EQ(events[6].arg, base + 8);
  EXPECT_EQ(events[8].arg, base + 12);
  // The log holds text as well as events, so this covers the stream handed to both callbacks.
  for (const entry &e : r.log) EXPECT_EQ(e.stream, &r);

  // The branch sits at base + 4 and jumps 16 bytes on, which gives base + 20, printed in 16 hex
  // digits.
  const std::vector<std::string> texts = {
      "mflr    r0", "b       0x" + hex16(base + 20), "blr"};
  EXPECT_EQ(r.instruction_texts(), texts);
}

TEST(EventProtocol, NothingBeforeTheBlockEvent) {
  // The priming run and the set-up leave no trace, for every machine.
  for (const char *options :
       {static_cast<const char *>(nullptr), "mach=powerpc:vle", "vle",
        "mach=rs6000:6000", "mach=powerpc:e500", "power10", "mach=powerpc:750"}) {
    recorder r;
    decode(r, base, base + 12, three, options);
    // Fatal on failure, because the checks below index the first entry.
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log[0].kind, entry::event) << (options ? options : "(null)");
    EXPECT_EQ(r.log[0].name, "insns");
  }
}

TEST(EventProtocol, AddressTextStandsWhereTheAddressIs) {
  recorder r;
  decode(r, base, base + 8, words({0x4182fff0, 0x7c0802a6}));  // beq .-16
  // The default form reaches the host as "0x%s" with 16 digits, between the
  // text before the address and the instruction's close.
  std::vector<entry> tail;
  for (size_t i = 0; i < r.log.size(); ++i)
    if (r.log[i].kind == entry::event && r.log[i].name == "addr/") {
      // Guards the two look-ahead reads below: the address text at i + 1 and the close at i + 2.
      ASSERT_LT(i + 2, r.log.size());
      EXPECT_EQ(r.log[i + 1].kind, entry::text);
      // For a text entry, name keeps the format string as the decoder passed it and formatted
      // keeps the expanded result, so the two can be checked apart.
      EXPECT_EQ(r.log[i + 1].name, "0x%s");
      EXPECT_EQ(r.log[i + 1].formatted, "0x" + hex16(base - 16));
      EXPECT_EQ(r.log[i + 2].name, "/insn");
    }
  EXPECT_EQ(r.instruction_texts()[0], "beq     0x" + hex16(base - 16));
}

TEST(EventProtocol, HostDecidesEachAddress) {
  // b .+16 at base, bl . at base+4, b .-4 at base+8 (target base+4)
  const auto code = words({0x48000010, 0x48000001, 0x4bfffffc, 0x48000010});
  recorder r;
  // Two of the four branches target base + 4: the bl to itself and the b .-4 at base + 8. The
  // recorder claims that address, so the decoder prints nothing for it and only the padded
  // mnemonic remains. The last branch, at base + 12, goes to base + 28 and is printed as usual.
  r.claimed_addresses = {base + 4};
  decode(r, base, base + 16, code);
  const std::vector<std::string> texts = {
      "b       0x" + hex16(base + 16), "bl      ", "b       ",
      "b       0x" + hex16(base + 28)};
  EXPECT_EQ(r.instruction_texts(), texts);
  int address_events = 0;
  for (const entry &e : r.log) address_events += e.name == "addr/";
  EXPECT_EQ(address_events, 4);  // the same address asks again each time
}

TEST(EventProtocol, EventResultsOtherThanAddressAreIgnored) {
  recorder r;
  r.claim_all_addresses = true;
  struct host {
    // Logs the event through record_event but drops its result and returns a non-null pointer for
    // every event, not just "addr/". Decoding must still run through all three instructions.
    static void *everything_handled(void *stream, const char *event, void *arg) {
      record_event(stream, event, arg);
      return stream;
    }
  };
  const uint64_t stop = decode_instructions_virtual(
      base, base + 12, three.data(), three.size(), host::everything_handled,
      &r, record_text, &r, nullptr, 0);
  EXPECT_EQ(stop, base + 12);
  EXPECT_EQ(r.instruction_texts().size(), 3u);
}

// One row of the table. The address range and the buffer length are set separately, so that either
// can run out first.
struct stop_case {
  const char *name;
  uint64_t start;
  uint64_t end;
  size_t buffer_length;  // bytes of `six` handed over
  const char *options;
  std::vector<std::string> events;
  // Checked twice: as the return value and, when the log ends in "/insns", as the argument of that
  // event.
  uint64_t stop;
  bool out_of_bounds_text;
};

// mflr r0; addi r1,r1,112; blr; mr r3,r31; ld r0,16(r1); blr
const std::vector<unsigned char> six =
    words({0x7c0802a6, 0x38210070, 0x4e800020, 0x7fe3fb78, 0xe8010010, 0x4e800020});

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const stop_case &c, std::ostream *os) { *os << c.name; }

class StopAddress : public ::testing::TestWithParam<stop_case> {};

TEST_P(StopAddress, EndsWhereTheTableSays) {
  const stop_case &c = GetParam();
  recorder r;
  // Copies only the first buffer_length bytes, so the vector's size is the bound the decoder gets.
  // The length must not exceed the 24 bytes of six.
  std::vector<unsigned char> code(six.begin(), six.begin() + c.buffer_length);
  const uint64_t stop = decode_instructions_virtual(
      c.start, c.end, code.data(), code.size(), record_event, &r, record_text,
      &r, c.options, 0);
  EXPECT_EQ(stop, c.stop);
  EXPECT_EQ(r.events(), c.events);
  const auto events = r.only(entry::event);
  if (!events.empty() && events.back().name == "/insns") {
    EXPECT_EQ(events.back().arg, c.stop);
  }
  const std::string bounds =
      "Address 0x" + hex16(c.stop) + " is out of bounds.\n";
  // Compares presence with the flag, so a bounds message that appears where none is expected fails
  // as well. The message must name the stop address itself.
  EXPECT_EQ(r.text().find(bounds) != std::string::npos, c.out_of_bounds_text)
      << r.text();
}

// The two events that open a block. They are sent even when the range is empty or the set-up
// fails, so each expected list starts with them.
const std::vector<std::string> block = {"insns", "mach name='%s'"};

// Takes head by value, so the shared block list stays unchanged.
std::vector<std::string> with(std::vector<std::string> head,
                              std::initializer_list<const char *> tail) {
  for (const char *t : tail) head.emplace_back(t);
  return head;
}

// The end address is tested only before an instruction starts: with the end at base + 6, the one
// at base + 4 is still decoded whole and the stop is base + 8. The buffer is tested for the whole
// instruction: with 10 bytes, the word at offset 8 needs 12, so it is refused and the stop is base
// + 8, not base + 10. A failed set-up ends in "/insns" even for an empty range.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopAddress,
    ::testing::Values(
        stop_case{"ToTheEnd", base, base + 24, 24, nullptr,
                  with(block, {"insn", "/insn", "insn", "/insn", "insn", "/insn",
                               "insn", "/insn", "insn", "/insn", "insn", "/insn"}),
                  base + 24, false},
        stop_case{"EmptyRange", base, base, 24, nullptr, block, base, false},
        stop_case{"StartAboveEnd", base + 8, base, 24, nullptr, block, base + 8,
                  false},
        stop_case{"LastInstructionStraddlesTheEnd", base, base + 6, 24, nullptr,
                  with(block, {"insn", "/insn", "insn", "/insn"}), base + 8,
                  false},
        stop_case{"RangeLongerThanBuffer", base, base + 24, 8, nullptr,
                  with(block, {"insn", "/insn", "insn", "/insn", "insn", "/insns"}),
                  base + 8, true},
        stop_case{"BufferEndsInsideAnInstruction", base, base + 24, 10, nullptr,
                  with(block, {"insn", "/insn", "insn", "/insn", "insn", "/insns"}),
                  base + 8, true},
        stop_case{"EmptyBuffer", base, base + 24, 0, nullptr,
                  with(block, {"insn", "/insns"}), base, true},
        stop_case{"FailedSetUp", base, base + 24, 24, "mach=nosuch",
                  with(block, {"/insns"}), base, false},
        stop_case{"FailedSetUpEmptyRange", base, base, 24, "mach=nosuch",
                  with(block, {"/insns"}), base, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EventProtocol, FailedInstructionGetsNoCloseAndNoNewline) {
  recorder r;
  std::vector<unsigned char> code(six.begin(), six.begin() + 4);
  decode(r, base, base + 8, code, nullptr, 1);
  // The checks below reach back three entries from the end.
  ASSERT_GE(r.log.size(), 3u);
  const entry &last = r.log.back();
  EXPECT_EQ(last.name, "/insns");
  const entry &before = r.log[r.log.size() - 2];
  EXPECT_EQ(before.kind, entry::text);
  EXPECT_EQ(before.name, "Address 0x%s is out of bounds.\n");
  EXPECT_EQ(before.formatted,
            "Address 0x" + hex16(base + 4) + " is out of bounds.\n");
  // The open comes directly before the message, so the refused instruction leaves no partial text
  // of its own. The newline flag is on, yet nothing stands between the message and "/insns".
  EXPECT_EQ(r.log[r.log.size() - 3].name, "insn");
}

TEST(EventProtocol, MachineEventReportsTheRecordsName) {
  struct machine_case {
    const char *options;
    const char *reported;
  };
  // The reported name is that of the matched machine, not the spelling in the option: case is
  // ignored and a short name yields the full one. A trailing space is not trimmed, so that name
  // matches nothing. An unmatched name is still reported, as "unknown", before the set-up failure
  // ends the block.
  for (const machine_case &c : {
           machine_case{"mach=powerpc", "powerpc:common64"},
           machine_case{"mach=POWERPC:750", "powerpc:750"},
           machine_case{"mach=powerpc:common64", "powerpc:common64"},
           machine_case{"mach=rs6000", "rs6000:6000"},
           machine_case{"mach=rs6000:rs2", "rs6000:rs2"},
           machine_case{"mach=powerpc:750 ", "unknown"},
           machine_case{"mach=nosuch", "unknown"},
           machine_case{"mach=", "powerpc:common64"},
       }) {
    recorder r;
    decode(r, base, base + 4, three, c.options);
    const auto events = r.only(entry::event);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(mach_name(events[1]), c.reported) << c.options;
  }
}

TEST(EventProtocol, NoFormatEventWithThePowerPCPrinter) {
  // It sets no bytes-per-line hint and no per-instruction facts.
  recorder r;
  decode(r, base, base + 24, six, "power10");
  for (const entry &e : r.log) {
    // rfind with position 0 is a prefix test: it returns 0 only when the name starts with the
    // given string.
    EXPECT_NE(e.name.rfind("format", 0), 0u);
    // A close with anything appended to its name would pass the prefix test and then fail the
    // exact comparison.
    if (e.name.rfind("/insn", 0) == 0) {
      EXPECT_TRUE(e.name == "/insn" || e.name == "/insns");
    }
  }
}

TEST(Newline, FollowsEachCloseWhenAsked) {
  // Any nonzero flag counts as on, negative values included.
  for (int flag : {1, 2, -1, 0}) {
    recorder r;
    decode(r, base, base + 12, three, nullptr, flag);
    int newlines = 0;
    for (size_t i = 0; i < r.log.size(); ++i) {
      // The newline arrives as a text call of its own whose whole format is "\n", so it can be
      // told from instruction text.
      if (r.log[i].kind == entry::text && r.log[i].name == "\n") {
        ++newlines;
        EXPECT_EQ(r.log[i - 1].name, "/insn");
      }
    }
    EXPECT_EQ(newlines, flag != 0 ? 3 : 0) << flag;
  }
}

TEST(OlderEntryPoint, DecodesInPlaceWithoutNewlines) {
  recorder r;
  const unsigned char *start = three.data();
  const uint64_t stop = decode_instructions(start, start + three.size(),
                                            record_event, &r, record_text, &r,
                                            nullptr);
  // This entry point has no separate address argument: the buffer pointers serve as the addresses,
  // so the stop is the end pointer as an integer.
  EXPECT_EQ(stop, reinterpret_cast<uintptr_t>(start + three.size()));
  EXPECT_EQ(r.only(entry::event)[0].arg, reinterpret_cast<uintptr_t>(start));
  for (const entry &e : r.log) EXPECT_NE(e.name, "\n");
  EXPECT_EQ(r.instruction_texts().size(), 3u);
}

TEST(OlderEntryPoint, EndBelowStartReadsNothing) {
  recorder r;
  // Start lies 8 bytes above the end. The difference must not turn into a huge unsigned length;
  // the call sends the two opening events and returns the start.
  const unsigned char *start = three.data() + 8;
  const uint64_t stop = decode_instructions(start, three.data(), record_event,
                                            &r, record_text, &r, nullptr);
  EXPECT_EQ(stop, reinterpret_cast<uintptr_t>(start));
  EXPECT_EQ(r.events(), block);
  EXPECT_TRUE(r.text().empty());
}

TEST(OlderEntryPoint, ExportedPointersAreTheEntryPoints) {
  EXPECT_EQ(decode_func_virtual_address, &decode_instructions_virtual);
  EXPECT_EQ(decode_func_address, &decode_instructions);
}

// A buffer whose last byte is the last byte before a page that cannot be read.
class GuardedBuffer {
 public:
  // The code must fit in one page, as it is placed at the end of the first of two.
  explicit GuardedBuffer(const std::vector<unsigned char> &code) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    map_ = static_cast<unsigned char *>(mmap(nullptr, 2 * page_,
                                             PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Reading even one byte past the buffer now faults and kills the test, where an ordinary heap
    // buffer might let the read pass unnoticed.
    mprotect(map_ + page_, page_, PROT_NONE);
    // Right-aligns the bytes: 4 bytes of code begin at offset page_ - 4 and end exactly at the
    // guard page.
    data_ = map_ + page_ - code.size();
    memcpy(data_, code.data(), code.size());
  }
  ~GuardedBuffer() { munmap(map_, 2 * page_); }
  const unsigned char *data() const { return data_; }

 private:
  size_t page_;
  // Owns both pages. data_ points into this mapping and is not released on its own.
  unsigned char *map_;
  unsigned char *data_;
};

TEST(ReaderBounds, NeverReadsPastTheBuffer) {
  struct guard_case {
    std::vector<unsigned char> code;
    // Length of the address range from base, which may exceed the size of code.
    uint64_t range;
    std::vector<std::string> texts;
    uint64_t stop;
  };
  // One string serves all refusals, since each of those cases decodes a single 4-byte word and
  // then fails at base + 4. It appears among the instruction texts because it follows an open.
  const std::string refused =
      "Address 0x" + hex16(base + 4) + " is out of bounds.\n";
  const std::vector<guard_case> cases = {
      // Ends exactly at the guard page: served.
      {words({0x7c0802a6, 0x4e800020}), 8, {"mflr    r0", "blr"}, base + 8},
      // The range goes on past the buffer: refused, never read.
      {words({0x7c0802a6}), 64, {"mflr    r0", refused}, base + 4},
      // A buffer ending two bytes into a word.
      {std::vector<unsigned char>{0x7c, 0x08, 0x02, 0xa6, 0x4e, 0x80}, 8,
       {"mflr    r0", refused}, base + 4},
      // A prefix whose suffix lies past the buffer: the prefix alone.
      {words({0x06000000}), 8, {".long 0x6000000", refused}, base + 4},
  };
  for (const guard_case &c : cases) {
    GuardedBuffer guarded(c.code);
    recorder r;
    // Calls the entry point directly so that the guarded pointer, not a vector's storage, reaches
    // the reader.
    const uint64_t stop = decode_instructions_virtual(
        base, base + c.range, guarded.data(), c.code.size(), record_event, &r,
        record_text, &r, nullptr, 0);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(r.instruction_texts(), c.texts);
  }
}

TEST(Decoding, PrefixedAndVectorInstructions) {
  // pli r3,0; pla r3,16 (pc-relative, with its comment); vaddubm; xsaddsp
  const auto code = words({0x06000000, 0x38600000, 0x06100000, 0x38600010,
                           0x10000000, 0xf0000000});
  recorder r;
  const uint64_t stop = decode(r, base, base + code.size(), code);
  EXPECT_EQ(stop, base + code.size());
  // Six words give four texts, because each prefixed instruction takes two. The pla stands at base
  // + 8, so its comment shows base + 8 + 16, or 10000018.
  const std::vector<std::string> texts = {"pli     r3,0",
                                          "pla     r3,16\t# 10000018",
                                          "vaddubm v0,v0,v0", "xsaddsp vs0,vs0,vs0"};
  EXPECT_EQ(r.instruction_texts(), texts);
  const auto events = r.only(entry::event);
  EXPECT_EQ(events[3].arg, base + 8);  // the close of the 8-byte pli
}

TEST(Decoding, TwoCallsInARowAreIndependent) {
  recorder first, second;
  // This call fails in its set-up. The next must decode all three instructions with the default
  // machine, so no failure state or message may carry over.
  decode(first, base, base + 12, three, "mach=nosuch");
  decode(second, base, base + 12, three);
  EXPECT_EQ(second.instruction_texts().size(), 3u);
  EXPECT_EQ(second.text().find("yarvo:"), std::string::npos);
}

}  // namespace
