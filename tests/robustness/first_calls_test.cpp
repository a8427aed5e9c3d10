// The first calls of a fresh process, made by many threads at the same
// moment, and then mixed: machines, options, failing calls, help texts and,
// in the build whose default machine has no disassembler, the complaint that
// comes once per process.  Every call must give what it gives alone; under
// ThreadSanitizer no race may be reported (every set-up reads libopcodes'
// shared opcode tables, which must be built before any call can reach them).
//
// A plain program, not a GoogleTest one: the process must make no call
// before the threads do.
#ifdef YARVO_FROM_SOURCE
#include "../../src/yarvo.cpp"
#endif

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

constexpr uint64_t base = 0x10000000;
constexpr int threads_per_job = 4;
constexpr int rounds = 25;

struct job {
  const char *options;
  bool text_through_fprintf;  // the help text's option list then comes too
};

#ifdef YARVO_FROM_SOURCE
const job jobs[] = {
    {nullptr, false},  // the default machine: no disassembler
    {"", false},       // the same
    {"mach=powerpc:750", false},
    {"mach=nosuch", false},  // fails, complains on every call
    {"help,mach=rs6000:6000", true},
    {"power10,mach=powerpc:common64", false},
};
#else
const job jobs[] = {
    {nullptr, false},
    {"mach=powerpc:750", false},
    {"mach=rs6000:6000,32", false},
    {"mach=powerpc:e500,spe", false},
    {"power10", false},
    {"mach=powerpc:vle", false},
    {"mach=nosuch", false},
    {"help", true},
    {"raw,vsx", false},
    {"mach=powerpc:e6500,64,yarvo-quiet", false},
};
#endif
constexpr int job_count = sizeof jobs / sizeof jobs[0];

// mflr r0; pli r3,0; beq .-16; vaddubm v0,v0,v0; evaddw r0,r0,r0; blr
const std::vector<unsigned char> code =
    words({0x7c0802a6, 0x06000000, 0x38600000, 0x4182fff0, 0x10000000,
           0x10000200, 0x4e800020});

// One call's outcome: its log without stream pointers, any text written
// through fprintf, and the result.
struct outcome {
  std::vector<std::tuple<int, std::string, uintptr_t, std::string>> log;
  std::string stream_text;
  uint64_t stop = 0;
  bool operator==(const outcome &) const = default;
};

outcome run(const job &j) {
  recorder r;
  outcome o;
  if (j.text_through_fprintf) {
    captured_file text;
    o.stop = decode_instructions_virtual(
        base, base + code.size(), code.data(), code.size(), record_event, &r,
        reinterpret_cast<decode_print_fn>(&fprintf), text.file, j.options, 1);
    o.stream_text = text.contents();
  } else {
    o.stop = decode(r, base, base + code.size(), code, j.options, 1);
  }
  for (const entry &e : r.log)
    o.log.emplace_back(e.kind, e.name, e.arg, e.formatted);
  return o;
}

// The complaint about the default machine: six text calls, whole.
const char *const native_complaint[] = {
    "yarvo: ", "bad native mach=%s; please port yarvo to this platform", "\n",
    "yarvo output options:\n", "  mach=<arch>   select disassembly mode\n",
    "  help          print this message\n"};
constexpr size_t native_complaint_calls = 6;

bool has_native_complaint(const outcome &o) {
  if (o.log.size() < native_complaint_calls) return false;
  for (size_t i = 0; i < native_complaint_calls; ++i)
    if (std::get<1>(o.log[i]) != native_complaint[i]) return false;
  return true;
}

// The outcome with the native complaint, when there is one, taken out.
outcome without_native_complaint(outcome o) {
  if (has_native_complaint(o))
    o.log.erase(o.log.begin(), o.log.begin() + native_complaint_calls);
  return o;
}

int failures = 0;

void fail(int job_index, const char *what) {
  const char *options = jobs[job_index].options;
  fprintf(stderr, "job %d (%s): %s\n", job_index,
          options != nullptr ? options : "null options", what);
  ++failures;
}

}  // namespace

int main() {
  const int thread_count = threads_per_job * job_count;
  std::vector<std::vector<outcome>> seen(thread_count);
  std::barrier start_together(thread_count);
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t)
    threads.emplace_back([t, &seen, &start_together] {
      start_together.arrive_and_wait();
      for (int i = 0; i < rounds; ++i)
        seen[t].push_back(run(jobs[t % job_count]));
    });
  for (std::thread &thread : threads) thread.join();

  // What each job gives alone, now that the process has made its first calls.
  int native_complaints = 0;
  for (int t = 0; t < thread_count; ++t) {
    const int j = t % job_count;
    const outcome alone = run(jobs[j]);
    if (has_native_complaint(alone)) fail(j, "native complaint a second time");
    for (const outcome &o : seen[t]) {
      native_complaints += has_native_complaint(o);
      if (without_native_complaint(o) != alone) fail(j, "differs from alone");
    }
  }
  // Whether the native complaint comes at all depends on whether a call of a
  // bad machine failed first, which silences it: any number of the first
  // calls on the default machine may race to write it, none after them.
  if (failures != 0) return 1;
  printf(
      "%d threads, %d calls each: every call as alone; %d native complaints\n",
      thread_count, rounds, native_complaints);
  return 0;
}
