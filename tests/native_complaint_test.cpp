// The complaint about the default machine, on a build whose default machine
// has no disassembler.  Each case runs in a child process of its own, so that
// it starts, like a freshly loaded library, with no failed set-up behind it.
#include "../src/yarvo.cpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

constexpr uint64_t base = 0x4000;
const std::vector<unsigned char> code = words({0x7c0802a6});

// Runs `scenario` in a child; the test fails when the child's checks do.
template <typename F>
void in_fresh_process(F scenario) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fd_capture err(2);  // the option lists of the help texts
    const bool ok = scenario();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

const std::vector<std::string> native_complaint = {
    "yarvo: ",
    "bad native mach=%s; please port yarvo to this platform",
    "\n",
    "yarvo output options:\n",
    "  mach=<arch>   select disassembly mode\n",
    "  help          print this message\n"};

bool failed_like_a_bad_machine(const recorder &r, uint64_t stop) {
  const std::vector<std::string> events = {"insns", "mach name='%s'", "/insns"};
  return stop == base && r.events() == events &&
         reinterpret_cast<const char *>(r.only(entry::event)[1].arg) ==
             std::string("unknown");
}

TEST(NativeComplaint, WrittenOncePerProcess) {
  in_fresh_process([] {
    recorder first, second, third;
    const uint64_t stop1 = decode(first, base, base + 4, code);
    const uint64_t stop2 = decode(second, base, base + 4, code, "mach=");
    const uint64_t stop3 = decode(third, base, base + 4, code, "");
    return first.formats_before_first_event() == native_complaint &&
           first.log[1].formatted ==
               "bad native mach=nosuch:native; please port yarvo to this "
               "platform" &&
           second.formats_before_first_event().empty() &&
           third.formats_before_first_event().empty() &&
           failed_like_a_bad_machine(first, stop1) &&
           failed_like_a_bad_machine(second, stop2) &&
           failed_like_a_bad_machine(third, stop3) && complained.load() == 1;
  });
}

TEST(NativeComplaint, SilencedByAnEarlierBadMachine) {
  in_fresh_process([] {
    recorder bad, native;
    decode(bad, base, base + 4, code, "mach=nosuch");
    const uint64_t stop = decode(native, base, base + 4, code);
    return bad.formats_before_first_event().size() == 6 &&
           native.formats_before_first_event().empty() &&
           failed_like_a_bad_machine(native, stop);
  });
}

TEST(NativeComplaint, BadMachineStillComplainsAfterIt) {
  in_fresh_process([] {
    recorder native, bad;
    decode(native, base, base + 4, code);
    decode(bad, base, base + 4, code, "mach=nosuch");
    return native.formats_before_first_event().size() == 6 &&
           bad.formats_before_first_event().size() == 6 &&
           bad.log[1].formatted == "bad mach=nosuch";
  });
}

TEST(NativeComplaint, NamedMachinesStillWork) {
  in_fresh_process([] {
    recorder r;
    const uint64_t stop = decode(r, base, base + 4, code, "mach=powerpc:common64");
    return stop == base + 4 && r.instruction_texts().size() == 1 &&
           complained.load() == 0;
  });
}

}  // namespace
