// The one allocation of a call (libopcodes' private record, made with calloc
// in its PowerPC set-up) fails: the call must fail as a failed set-up does,
// with "/insns" at the start address and the start address returned, never
// decode everything as data words and report success.
//
// calloc is interposed here; it fails while `fail_calloc` is set.  Built
// against the shipped library, and from the source, where the process-wide
// flag of failed set-ups can be read too.
#ifdef YARVO_FROM_SOURCE
#include "../../src/yarvo.cpp"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording_host.h"

namespace {
std::atomic<bool> fail_calloc{false};
std::atomic<int> callocs_failed{0};
}  // namespace

// malloc and a fill, so that this works beneath any allocator (the sanitizers'
// and valgrind's included).  Built with -fno-builtin-malloc: the compiler
// would otherwise turn the pair back into a call of calloc.
extern "C" void *calloc(size_t count, size_t size) noexcept {
  if (fail_calloc.load()) {
    ++callocs_failed;
    errno = ENOMEM;
    return nullptr;
  }
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void *block = malloc(bytes);
  if (block != nullptr) memset(block, 0, bytes);
  return block;
}

using namespace yarvo_test;

namespace {

constexpr uint64_t base = 0x10000000;

// mflr r0; beq .-16; blr
const std::vector<unsigned char> code =
    words({0x7c0802a6, 0x4182fff0, 0x4e800020});

struct failing_case {
  const char *options;
  int newline;
  const char *machine;  // the printable name of the machine event
};

void PrintTo(const failing_case &c, std::ostream *out) {
  *out << (c.options != nullptr ? c.options : "null options");
}

class FailedAllocation : public testing::TestWithParam<failing_case> {};

TEST_P(FailedAllocation, FailsAtTheStartAddress) {
  const failing_case &c = GetParam();
  recorder r;
  callocs_failed = 0;
  fail_calloc = true;
  const uint64_t stop = decode(r, base, base + code.size(), code, c.options,
                               c.newline);
  fail_calloc = false;
  ASSERT_GE(callocs_failed.load(), 1) << "the call allocated nothing";

  EXPECT_EQ(stop, base);
  const std::vector<entry> events = r.only(entry::event);
  ASSERT_EQ(events.size(), 3u) << r.text();
  EXPECT_EQ(events[0].name, "insns");
  EXPECT_EQ(events[0].arg, base);
  EXPECT_EQ(events[1].name, "mach name='%s'");
  EXPECT_STREQ(reinterpret_cast<const char *>(events[1].arg), c.machine);
  EXPECT_EQ(events[2].name, "/insns");
  EXPECT_EQ(events[2].arg, base);
  // Nothing decoded, and no complaint: the machine is a good one.
  EXPECT_EQ(r.text(), "");
#ifdef YARVO_FROM_SOURCE
  EXPECT_EQ(complained.load(), 1) << "not counted as a failed set-up";
#endif

  // Once memory is there again, the same call decodes as ever.
  recorder again;
  EXPECT_EQ(decode(again, base, base + code.size(), code, c.options, c.newline),
            base + code.size());
  const std::vector<std::string> texts = again.instruction_texts();
  EXPECT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts.back(), "blr");
}

// A "help" piece is written before the set-up: its text, and libopcodes'
// option list on standard error, still come; then no instruction text.
TEST(FailedAllocationAfterHelp, HelpTextFirstThenNoInstructionText) {
  fd_capture err(2);
  recorder r;
  callocs_failed = 0;
  fail_calloc = true;
  const uint64_t stop =
      decode(r, base, base + code.size(), code, "help,power10", 1);
  fail_calloc = false;
  ASSERT_GE(callocs_failed.load(), 1) << "the call allocated nothing";

  EXPECT_EQ(stop, base);
  EXPECT_EQ(r.formats_before_first_event(), help_formats);
  EXPECT_NE(err.contents().find(option_list), std::string::npos);
  const std::vector<std::string> events = {"insns", "mach name='%s'", "/insns"};
  EXPECT_EQ(r.events(), events);
  EXPECT_EQ(r.only(entry::text).size(), help_formats.size()) << r.text();
}

INSTANTIATE_TEST_SUITE_P(
    Machines, FailedAllocation,
    testing::Values(failing_case{nullptr, 0, "powerpc:common64"},
                    failing_case{"mach=powerpc:750", 1, "powerpc:750"},
                    failing_case{"power10,mach=rs6000:6000,32", 0,
                                 "rs6000:6000"}),
    [](const testing::TestParamInfo<failing_case> &info) {
      std::string name = std::to_string(info.index) + "_" + info.param.machine;
      std::replace(name.begin(), name.end(), ':', '_');
      return name;
    });

}  // namespace
