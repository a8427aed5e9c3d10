// Hostile and odd input through the public entry points: format directives
// in every kind of option piece, huge machine names and option strings, a
// null buffer, reversed ranges, and ranges at the top of the address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

constexpr uint64_t base = 0x10000000;
constexpr uint64_t top = UINT64_MAX;

// mflr r0
const std::vector<unsigned char> mflr = words({0x7c0802a6});

// The formats the library itself hands to a text callback before the block:
// the complaint's and the help text's constants.  A host's string never is
// one.
const std::vector<std::string> complaint_formats = {
    "yarvo: ",
    "bad mach=%s",
    "\n",
    "yarvo output options:\n",
    "  mach=<arch>   select disassembly mode\n",
    "  help          print this message\n"};

struct option_case {
  const char *name;
  std::string options;
  std::string machine;    // the "mach" event's name
  std::string complaint;  // the formatted "bad mach=..." line, or empty
  std::string warning;    // what the disassembler must warn of on stderr
};

std::string repeat(const std::string &piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

std::vector<option_case> option_cases() {
  const std::string name_10k = repeat("%s%n%x%p", 1250);  // 10,000 characters
  const std::string mib_of_power10 = repeat("power10,", 131072);
  const std::string percent_at_limit = std::string(62, 'x') + "%n";
  return {
      {"ConversionsInAMachineName", "mach=%s%n%x%p%%", "unknown",
       "bad mach=%s%n%x%p%%", ""},
      {"ConversionCutAtTheMachineLimit", "mach=" + percent_at_limit, "unknown",
       "bad mach=" + std::string(62, 'x') + "%", ""},
      {"TenThousandCharacterMachineName", "mach=" + name_10k, "unknown",
       "bad mach=" + name_10k.substr(0, 63), ""},
      {"ConversionsInADisassemblerOption", "%s%n%p,power10", "powerpc:common64",
       "", "ignoring unknown -M%s%n%p"},
      {"ConversionsAfterHelpAreNotHelp", "help%n", "powerpc:common64", "",
       "ignoring unknown -Mhelp%n option"},
      // Nothing is passed on: the disassembler warns of the empty text.
      {"ConversionsInAReservedPiece", "yarvo-%s%n,yarvo-%", "powerpc:common64",
       "", "ignoring unknown -M option"},
      {"MebibyteOfOptionsLastMachineWins", mib_of_power10 + "mach=powerpc:750",
       "powerpc:750", "", ""},
      {"MebibyteInOneMachinePiece", "mach=" + std::string(1 << 20, '%'),
       "unknown", "bad mach=" + std::string(63, '%'), ""},
      {"MebibyteInOneDisassemblerPiece", std::string(1 << 20, 'q'),
       "powerpc:common64", "", "-M" + std::string(255, 'q') + " option"},
      {"MebibyteOfEmptyPieces", std::string(1 << 20, ','), "powerpc:common64",
       "", "ignoring unknown -M option"},
  };
}

void PrintTo(const option_case &c, std::ostream *os) { *os << c.name; }

class HostileOptions : public testing::TestWithParam<option_case> {};

TEST_P(HostileOptions, TakenAsTextNeverAsAFormat) {
  const option_case &c = GetParam();
  recorder r;
  fd_capture err(2);
  const uint64_t stop = decode(r, base, base + 4, mflr, c.options.c_str());
  const std::string warnings = err.contents();

  const auto events = r.only(entry::event);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(reinterpret_cast<const char *>(events[1].arg), c.machine);
  if (c.complaint.empty()) {
    EXPECT_TRUE(r.formats_before_first_event().empty());
    EXPECT_EQ(stop, base + 4);
    EXPECT_EQ(r.instruction_texts(), std::vector<std::string>{"mflr    r0"});
  } else {
    // The host's text arrives only as the argument of the library's format.
    EXPECT_EQ(r.formats_before_first_event(), complaint_formats);
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ(r.log[1].formatted, c.complaint);
    EXPECT_EQ(stop, base);
    EXPECT_EQ(r.events().back(), "/insns");
  }
  // A complaint's help text lists the disassembler's options there.
  if (!c.warning.empty()) {
    EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
  } else if (c.complaint.empty()) {
    EXPECT_EQ(warnings, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Options, HostileOptions,
                         testing::ValuesIn(option_cases()),
                         [](const testing::TestParamInfo<option_case> &info) {
                           return std::string(info.param.name);
                         });

struct limit_case {
  std::string options;
  const char *text;  // of mflr r0
};

TEST(HostileOptions, DisassemblerTextIsCutAt255Characters) {
  // 63 pieces of "vsx" and their commas take 251 characters: "raw" fits the
  // 255 exactly after them, and is dropped after one more.
  const std::string tail = "," + repeat("vsx,", 5000) + "mach=powerpc:common64";
  const limit_case cases[] = {
      {repeat("vsx,", 63) + "raw" + tail, "mfspr   r0,8"},
      {repeat("vsx,", 64) + "raw" + tail, "mflr    r0"},
  };
  for (const limit_case &c : cases) {
    recorder r;
    const uint64_t stop = decode(r, base, base + 4, mflr, c.options.c_str());
    EXPECT_EQ(stop, base + 4);
    EXPECT_EQ(r.instruction_texts(), std::vector<std::string>{c.text});
  }
}

// What one call gives for a range: the events with their arguments, and the
// result.
struct range_case {
  const char *name;
  uint64_t start;
  uint64_t end;
  std::vector<unsigned char> code;
  const char *options;
  std::vector<std::pair<std::string, uint64_t>> events;  // after "mach"
  uint64_t stop;
};

std::vector<range_case> range_cases() {
  const auto two = words({0x7c0802a6, 0x4e800020});  // mflr r0; blr
  const auto pli = words({0x06000000, 0x38600000});  // pli r3,0 (8 bytes)
  const auto prefix_only = words({0x06000000});
  return {
      {"EndBelowStart", base, base - 1, two, nullptr, {}, base},
      {"EndAtZeroBelowStart", base, 0, two, nullptr, {}, base},
      {"NullBufferEmptyRange", base, base, {}, nullptr, {}, base},
      {"NullBufferWithARange",
       base,
       base + 4,
       {},
       nullptr,
       {{"insn", base}, {"/insns", base}},
       base},
      // The last instruction ends exactly at the top: it is decoded and
      // closed at the highest address, and decoding ends there.
      {"LastWordOfTheAddressSpace",
       top - 3,
       top,
       mflr,
       nullptr,
       {{"insn", top - 3}, {"/insn", top}},
       top},
      {"TwoWordsUpToTheTop",
       top - 7,
       top,
       two,
       nullptr,
       {{"insn", top - 7},
        {"/insn", top - 3},
        {"insn", top - 3},
        {"/insn", top}},
       top},
      {"PrefixedInstructionEndingAtTheTop",
       top - 7,
       top,
       pli,
       nullptr,
       {{"insn", top - 7}, {"/insn", top}},
       top},
      // A buffer that reaches past the top: nothing past the highest address
      // is decoded, nothing wraps around to address 0.
      {"BufferLongerThanTheAddressSpace",
       top - 3,
       top,
       two,
       nullptr,
       {{"insn", top - 3}, {"/insn", top}},
       top},
      {"RangeEndsBelowTheTopInstructionReachesIt",
       top - 3,
       top - 2,
       two,
       nullptr,
       {{"insn", top - 3}, {"/insn", top}},
       top},
      {"UnalignedInstructionAcrossTheTop",
       top - 1,
       top,
       two,
       nullptr,
       {{"insn", top - 1}, {"/insn", top}},
       top},
      // libopcodes asks for the suffix at the wrapped address 0, which is
      // not in the buffer: the prefix alone is decoded.
      {"PrefixAtTheTopTakesNoSuffixFromZero",
       top - 3,
       top,
       prefix_only,
       nullptr,
       {{"insn", top - 3}, {"/insn", top}},
       top},
      {"StartAtTheTop", top, top, mflr, nullptr, {}, top},
      {"StartAtTheTopEndAtZero", top, 0, mflr, nullptr, {}, top},
      {"RangeAcrossTheTopIsReversed", top - 3, 8, two, nullptr, {}, top - 3},
  };
}

void PrintTo(const range_case &c, std::ostream *os) { *os << c.name; }

class AddressRange : public testing::TestWithParam<range_case> {};

TEST_P(AddressRange, NeverWrapsAndNeverStopsBelowTheStart) {
  const range_case &c = GetParam();
  recorder r;
  const uint64_t stop = decode_instructions_virtual(
      c.start, c.end, c.code.empty() ? nullptr : c.code.data(), c.code.size(),
      record_event, &r, record_text, &r, c.options, 0);
  EXPECT_EQ(stop, c.stop);
  EXPECT_GE(stop, c.start);

  const auto events = r.only(entry::event);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].name, "insns");
  EXPECT_EQ(events[0].arg, c.start);
  std::vector<std::pair<std::string, uint64_t>> rest;
  for (size_t i = 2; i < events.size(); ++i)
    if (events[i].name != "addr/")
      rest.emplace_back(events[i].name, events[i].arg);
  EXPECT_EQ(rest, c.events);
}

INSTANTIATE_TEST_SUITE_P(Ranges, AddressRange, testing::ValuesIn(range_cases()),
                         [](const testing::TestParamInfo<range_case> &info) {
                           return std::string(info.param.name);
                         });

TEST(AddressRange, PrefixAtTheTopDecodesAsItsWordAlone) {
  // The same bytes as at an address whose suffix lies outside the buffer.
  const auto prefix_only = words({0x06000000});
  recorder at_top, elsewhere;
  decode_instructions_virtual(top - 3, top, prefix_only.data(), 4, record_event,
                              &at_top, record_text, &at_top, nullptr, 0);
  decode(elsewhere, base, base + 4, prefix_only);
  EXPECT_EQ(at_top.instruction_texts(), elsewhere.instruction_texts());
  EXPECT_EQ(at_top.instruction_texts(),
            std::vector<std::string>{".long 0x6000000"});
}

TEST(OlderEntryPoint, NullPointersDecodeNothing) {
  recorder r;
  const uint64_t stop = decode_instructions(nullptr, nullptr, record_event, &r,
                                            record_text, &r, nullptr);
  EXPECT_EQ(stop, 0u);
  EXPECT_EQ(r.events(), (std::vector<std::string>{"insns", "mach name='%s'"}));
  EXPECT_TRUE(r.only(entry::text).empty());
}

}  // namespace
