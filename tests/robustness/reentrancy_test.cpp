// A host whose callbacks, or whose stdout, call the library again: each call,
// the outer one and the one made from inside, gives what it gives alone.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

constexpr uint64_t base = 0x10000000;
constexpr uint64_t other = 0x7fff0000;

// mflr r0; b .+16; blr
const std::vector<unsigned char> three =
    words({0x7c0802a6, 0x48000010, 0x4e800020});
// pli r3,0; beq .-16; vaddubm v0,v0,v0
const std::vector<unsigned char> mixed =
    words({0x06000000, 0x38600000, 0x4182fff0, 0x10000000});
// The first half of mflr r0: the disassembler stops there.
const std::vector<unsigned char> half_word = {0x7c, 0x08};

// The code is a view of one of the blocks above, so that the case table below
// owns nothing: GCC 12 at -O2 warns falsely about the clean-up of vectors in
// a static table of aggregates.
struct block {
  uint64_t start;
  std::span<const unsigned char> code;
  const char *options;
};

// A call's log without the stream pointers, which differ between hosts.
using line = std::tuple<int, std::string, uintptr_t, std::string>;
std::vector<line> lines(const recorder &r) {
  std::vector<line> all;
  for (const entry &e : r.log)
    all.emplace_back(e.kind, e.name, e.arg, e.formatted);
  return all;
}

uint64_t decode_block(recorder &r, const block &b) {
  return decode(r, b.start, b.start + b.code.size(),
                {b.code.begin(), b.code.end()}, b.options);
}

// The host: records its call; at the first event or text call whose text is
// `trigger` it decodes the block of the next level through a host like
// itself, and records its own event only after that call has returned.
struct nesting_host {
  std::string trigger;
  std::vector<block> inner;  // one per level of nesting below the outer call
  size_t level = 0;
  bool nested = false;
  recorder log;
  std::vector<recorder> inner_logs;  // the levels below, in order
  std::vector<uint64_t> inner_stops;
};

void *nesting_event(void *stream, const char *event, void *arg);
int nesting_text(void *stream, const char *format, ...);

void nest_if_triggered(nesting_host *h, const char *text) {
  if (h->nested || h->level == h->inner.size() || h->trigger != text) return;
  h->nested = true;
  nesting_host below;
  below.trigger = h->trigger;
  below.inner = h->inner;
  below.level = h->level + 1;
  const block &b = h->inner[h->level];
  const uint64_t stop = decode_instructions_virtual(
      b.start, b.start + b.code.size(), b.code.data(), b.code.size(),
      nesting_event, &below, nesting_text, &below, b.options, 0);
  h->inner_logs.push_back(below.log);
  h->inner_stops.push_back(stop);
  h->inner_logs.insert(h->inner_logs.end(), below.inner_logs.begin(),
                       below.inner_logs.end());
  h->inner_stops.insert(h->inner_stops.end(), below.inner_stops.begin(),
                        below.inner_stops.end());
}

void *nesting_event(void *stream, const char *event, void *arg) {
  auto *h = static_cast<nesting_host *>(stream);
  nest_if_triggered(h, event);
  return record_event_into(&h->log, stream, event, arg);
}

int nesting_text(void *stream, const char *format, ...) {
  auto *h = static_cast<nesting_host *>(stream);
  nest_if_triggered(h, format);
  va_list args;
  va_start(args, format);
  const int n = record_text_into(&h->log, stream, format, args);
  va_end(args);
  return n;
}

struct reentry_case {
  const char *name;
  block outer;
  const char *trigger;
  std::vector<block> inner;
};

const reentry_case reentry_cases[] = {
    {"FromTheBlockEvent",
     {base, three, nullptr},
     "insns",
     {{other, mixed, "mach=rs6000:6000"}}},
    {"FromAnInstructionEvent",
     {base, three, nullptr},
     "insn",
     {{other, mixed, "power10"}}},
    {"FromAnAddressEvent",
     {base, three, "mach=powerpc:750"},
     "addr/",
     {{other, mixed, nullptr}}},
    {"FromAClose", {base, mixed, nullptr}, "/insn", {{other, three, "raw"}}},
    {"FromTheText",
     {base, three, nullptr},
     "%s",
     {{other, mixed, "mach=powerpc:e500"}}},
    {"FromTheHelpText",
     {base, three, "help,mach=powerpc:603"},
     "yarvo output options:\n",
     {{other, mixed, "vsx"}}},
    {"FromTheComplaintOfAFailedCall",
     {base, three, "mach=nosuch"},
     "/insns",
     {{other, mixed, nullptr}}},
    {"AFailingCallInside",
     {base, three, nullptr},
     "insn",
     {{other, mixed, "mach=%s-nosuch"}}},
    {"InsideAStoppedCall",
     {base, half_word, nullptr},
     "insn",
     {{other, three, nullptr}}},
    {"ThreeLevelsDeep",
     {base, three, nullptr},
     "addr/",
     {{other, three, "mach=powerpc:common"}, {base + 64, mixed, "power10"}}},
};

void PrintTo(const reentry_case &c, std::ostream *os) { *os << c.name; }

class Reentrancy : public testing::TestWithParam<reentry_case> {};

TEST_P(Reentrancy, EachCallGivesWhatItGivesAlone) {
  const reentry_case &c = GetParam();
  fd_capture err(2);  // the help text's option list

  nesting_host h;
  h.trigger = c.trigger;
  h.inner = c.inner;
  const block &o = c.outer;
  const uint64_t stop = decode_instructions_virtual(
      o.start, o.start + o.code.size(), o.code.data(), o.code.size(),
      nesting_event, &h, nesting_text, &h, o.options, 0);
  ASSERT_EQ(h.inner_logs.size(), c.inner.size())
      << "the trigger never came: " << c.trigger;

  recorder alone;
  EXPECT_EQ(stop, decode_block(alone, o));
  EXPECT_EQ(lines(h.log), lines(alone));
  for (size_t i = 0; i < c.inner.size(); ++i) {
    recorder inner_alone;
    EXPECT_EQ(h.inner_stops[i], decode_block(inner_alone, c.inner[i]));
    EXPECT_EQ(lines(h.inner_logs[i]), lines(inner_alone)) << "level " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Reentrancy, testing::ValuesIn(reentry_cases),
                         [](const testing::TestParamInfo<reentry_case> &info) {
                           return std::string(info.param.name);
                         });

// The text goes to stdout by default, line by line, and each of stdout's
// writes decodes another block with options that draw no warning: such a call
// touches no standard stream (a flush of stdout from inside its write would
// write the pending line again, without end), so it may run there.
struct stdout_reentry_case {
  const char *name;
  const char *outer_options;
  const char *inner_options;
};

void PrintTo(const stdout_reentry_case &c, std::ostream *os) { *os << c.name; }

class StdoutReentrancy : public testing::TestWithParam<stdout_reentry_case> {};

TEST_P(StdoutReentrancy, EachCallGivesWhatItGivesAlone) {
  const stdout_reentry_case &c = GetParam();
  const block inner{other, mixed, c.inner_options};
  std::vector<recorder> inner_logs;
  std::vector<uint64_t> inner_stops;
  recorder outer;
  stdout_standin out(_IOLBF, [&] {
    inner_logs.emplace_back();
    inner_stops.push_back(decode_block(inner_logs.back(), inner));
  });
  const uint64_t stop = decode_instructions_virtual(
      base, base + three.size(), three.data(), three.size(), record_event,
      &outer, nullptr, nullptr, c.outer_options, 1);
  out.restore();
  ASSERT_FALSE(inner_logs.empty()) << "stdout's write never came";

  recorder alone;
  captured_file alone_text;
  EXPECT_EQ(stop, decode_instructions_virtual(
                      base, base + three.size(), three.data(), three.size(),
                      record_event, &alone,
                      reinterpret_cast<decode_print_fn>(&fprintf),
                      alone_text.file, c.outer_options, 1));
  EXPECT_EQ(lines(outer), lines(alone));
  EXPECT_EQ(out.written, alone_text.contents());

  recorder inner_alone;
  const uint64_t inner_stop = decode_block(inner_alone, inner);
  for (size_t i = 0; i < inner_logs.size(); ++i) {
    EXPECT_EQ(inner_stops[i], inner_stop) << "write " << i;
    EXPECT_EQ(lines(inner_logs[i]), lines(inner_alone)) << "write " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, StdoutReentrancy,
    testing::Values(
        stdout_reentry_case{"NullOptionsInside", nullptr, nullptr},
        stdout_reentry_case{"DisassemblerOptionsInside", nullptr, "power10"},
        stdout_reentry_case{"OptionsOnBothLevels", "power10", "e500,64"}),
    [](const testing::TestParamInfo<stdout_reentry_case> &info) {
      return std::string(info.param.name);
    });

}  // namespace
