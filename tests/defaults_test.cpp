// The defaults for callbacks a host leaves out, and the XML rendering of
// events on a real C stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

// Decodes the same three instructions with various callbacks and streams left null, then compares
// the exact characters that reach standard output or a temporary file. The text tests record or
// drop the events, and the parameterised XML cases send text to a recorder, so that each
// comparison sees one kind of output alone. The last tests put both kinds on one stream, and drop
// events while keeping text.
constexpr uint64_t base = 0x10000000;
// mflr r0; b .+16; blr
const std::vector<unsigned char> three = words({0x7c0802a6, 0x48000010, 0x4e800020});
// The branch sits at base + 4 = 0x10000004 and jumps 0x10 ahead, hence 0x10000014, printed with 16
// digits.
const std::string three_text_lines =
    "mflr    r0\nb       0x0000000010000014\nblr\n";

// The cast is needed because fprintf takes a FILE * where a text callback takes a void * stream.
const decode_print_fn c_fprintf = reinterpret_cast<decode_print_fn>(&fprintf);

// What `call` writes on standard output; gtest's own reports stay visible.
template <typename F>
std::string standard_output_of(F call) {
  fd_capture out(1);
  call();
  return out.contents();
}

// A final argument of 1 ends each instruction with a newline, which is why three_text_lines has
// three.
TEST(DefaultText, NoCallbackAndNoStreamWriteToStandardOutput) {
  recorder r;
  EXPECT_EQ(standard_output_of([&] {
              decode_instructions_virtual(base, base + 12, three.data(),
                                          three.size(), record_event, &r,
                                          nullptr, nullptr, nullptr, 1);
            }),
            three_text_lines);
}

TEST(DefaultText, NoCallbackWritesOnTheGivenStream) {
  captured_file text;
  EXPECT_EQ(standard_output_of([&] {
              decode_instructions_virtual(base, base + 12, three.data(),
                                          three.size(), nullptr, nullptr,
                                          nullptr, text.file, nullptr, 1);
            }),
            "");
  EXPECT_EQ(text.contents(), three_text_lines);
}

TEST(DefaultText, FprintfWithANullStreamWritesToStandardOutput) {
  EXPECT_EQ(standard_output_of([&] {
              decode_instructions_virtual(base, base + 12, three.data(),
                                          three.size(), nullptr, nullptr,
                                          c_fprintf, nullptr, nullptr, 1);
            }),
            three_text_lines);
}

TEST(DefaultText, HelpAndOptionListGoToStandardOutput) {
  std::string all, errors;
  {
    // The inner block restores both descriptors before the checks, so failure reports reach the
    // real output.
    fd_capture err(2);
    fd_capture out(1);
    decode_instructions_virtual(base, base, three.data(), three.size(),
                                nullptr, nullptr, nullptr, nullptr, "help", 0);
    all = out.contents();
    errors = err.contents();
  }
  const size_t heading = all.find("yarvo output options:\n");
  const size_t list = all.find("The following PPC specific disassembler options");
  const size_t mach = all.find("  mach=<arch>   select disassembly mode\n");
  const size_t help = all.find("  help          print this message\n");
  EXPECT_EQ(heading, 0u);
  EXPECT_LT(heading, list);
  EXPECT_LT(list, mach);
  EXPECT_LT(mach, help);
  // Only libopcodes' warning about the empty option text is left there.
  EXPECT_EQ(errors.find("The following PPC"), std::string::npos);
}

TEST(HostCallbacks, NullStreamsArePassedOnAsNull) {
  recorder r;
  // The callbacks receive a null stream and so cannot find r through it; this global pointer leads
  // them to it, and is cleared before r goes out of scope.
  current_null_stream_recorder = &r;
  decode_instructions_virtual(base, base + 12, three.data(), three.size(),
                              record_event_null, nullptr, record_text_null,
                              nullptr, "help", 1);
  current_null_stream_recorder = nullptr;
  // An empty log would let the loop below pass without checking anything.
  ASSERT_FALSE(r.log.empty());
  for (const entry &e : r.log) EXPECT_EQ(e.stream, nullptr) << e.name;
  EXPECT_EQ(r.instruction_texts().size(), 3u);
}

struct xml_case {
  const char *name;
  uint64_t end;
  // May be shorter than end - base, so that decoding runs out of bytes before the range ends.
  size_t buffer_length;
  const char *options;
  std::string xml;
};

void PrintTo(const xml_case &c, std::ostream *os) { *os << c.name; }

class XmlEvents : public ::testing::TestWithParam<xml_case> {};

TEST_P(XmlEvents, RenderEveryEventOnTheStream) {
  const xml_case &c = GetParam();
  captured_file events;
  recorder r;
  decode_instructions_virtual(base, c.end, three.data(), c.buffer_length,
                              nullptr, events.file, record_text, &r, c.options,
                              0);
  EXPECT_EQ(events.contents(), c.xml);
}

// Among these cases the closing dis:insns tag appears where decoding stops early. With an 8-byte
// buffer for a 12-byte range, the third dis:insn is opened at base + 8, nothing can be read there,
// and dis:insns closes while that dis:insn stays open. Complete and empty ranges leave dis:insns
// open.
INSTANTIATE_TEST_SUITE_P(
    Calls, XmlEvents,
    ::testing::Values(
        xml_case{"ToTheEnd", base + 12, 12, nullptr,
                 "<dis:insns><dis:mach name='powerpc:common64'><dis:insn>"
                 "</dis:insn><dis:insn><dis:addr/></dis:insn><dis:insn>"
                 "</dis:insn>"},
        xml_case{"EmptyRange", base, 12, nullptr,
                 "<dis:insns><dis:mach name='powerpc:common64'>"},
        xml_case{"NoDisassembler", base + 12, 12, "mach=nosuch",
                 "<dis:insns><dis:mach name='unknown'></dis:insns>"},
        xml_case{"StopsAtTheThird", base + 12, 8, nullptr,
                 "<dis:insns><dis:mach name='powerpc:common64'><dis:insn>"
                 "</dis:insn><dis:insn><dis:addr/></dis:insn><dis:insn>"
                 "</dis:insns>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(XmlEvents, OneStreamForEventsAndText) {
  captured_file both;
  decode_instructions_virtual(base, base + 12, three.data(), three.size(),
                              nullptr, both.file, nullptr, both.file, nullptr,
                              1);
  // The newline follows the closing dis:insn tag, and the address event comes just before the
  // address text.
  EXPECT_EQ(both.contents(),
            "<dis:insns><dis:mach name='powerpc:common64'>"
            "<dis:insn>mflr    r0</dis:insn>\n"
            "<dis:insn>b       <dis:addr/>0x0000000010000014</dis:insn>\n"
            "<dis:insn>blr</dis:insn>\n");
}

TEST(XmlEvents, NoEventCallbackNorStreamStillPrintsAddresses) {
  recorder r;
  decode_instructions_virtual(base, base + 12, three.data(), three.size(),
                              nullptr, nullptr, record_text, &r, nullptr, 0);
  // With 0 as the final argument no newline separates the instructions, so the texts run together.
  EXPECT_EQ(r.text(), "mflr    r0b       0x0000000010000014blr");
}

}  // namespace
