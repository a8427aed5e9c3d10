// Calls that must return whatever the host holds or does around them: the
// stream lock of stdout, a stdout whose writes call the library again, a
// thread cancelled inside a call, a fork while another thread is inside one.
// libopcodes' PowerPC set-up writes a warning (after flushing stdout) for an
// option it does not know, the empty text included, so each case makes such a
// call the first of the process.
//
// A plain program, one case a process: yarvo_no_hang CASE.  An alarm turns a
// hang into a failure.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "recording_host.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define YARVO_TEST_LSAN 1
#endif

using namespace yarvo_test;

namespace {

constexpr uint64_t base = 0x10000000;
constexpr unsigned alarm_seconds = 20;

// mflr r0; beq .-16; blr
const std::vector<unsigned char> code =
    words({0x7c0802a6, 0x4182fff0, 0x4e800020});

// One call through a recording host; true when it decoded all three
// instructions, as a call made alone does.
bool decodes_whole(const char *options) {
  recorder r;
  const uint64_t stop = decode(r, base, base + code.size(), code, options);
  const std::vector<std::string> texts = r.instruction_texts();
  return stop == base + code.size() && texts.size() == 3 &&
         texts[0].rfind("mflr", 0) == 0 && texts[2] == "blr";
}

bool report(bool ok, const char *what) {
  if (!ok) fprintf(stderr, "FAILED: %s\n", what);
  return ok;
}

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Waits until the thread is asleep in the kernel (blocked on a lock or a
// write), or a few seconds have passed; either way the case then goes on.
void wait_until_blocked(const std::atomic<pid_t> &tid) {
  using namespace std::chrono;
  const auto give_up = steady_clock::now() + seconds(5);
  while (tid.load() == 0 && steady_clock::now() < give_up)
    std::this_thread::sleep_for(milliseconds(1));
  const std::string path = "/proc/self/task/" + std::to_string(tid.load()) +
                           "/stat";
  while (steady_clock::now() < give_up) {
    char stat[512] = {0};
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) break;
    const size_t got = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    const char *state = got > 0 ? strrchr(stat, ')') : nullptr;
    if (state != nullptr && state[1] == ' ' && state[2] == 'S') break;
    std::this_thread::sleep_for(milliseconds(1));
  }
  std::this_thread::sleep_for(milliseconds(50));
}

// Another thread's call that warns (its option text is empty), started and
// waited for until it blocks: on stdout's lock, or writing the warning.
struct warning_call {
  std::atomic<pid_t> tid{0};
  bool ok = false;
  std::thread thread;

  warning_call() {
    thread = std::thread([this] {
      tid = current_tid();
      ok = decodes_whole("");
    });
    wait_until_blocked(tid);
  }
};

// A pipe on standard error that holds no more bytes: the next warning blocks
// its writer until the pipe is drained.
struct full_stderr_pipe {
  int fds[2] = {-1, -1};
  int saved = -1;

  full_stderr_pipe() {
    if (pipe(fds) != 0) return;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const char chunk[4096] = {0};
    while (write(fds[1], chunk, sizeof chunk) > 0) {
    }
    while (write(fds[1], chunk, 1) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    fflush(stderr);
    saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
  }
  // Reads whatever is in the pipe, and what comes later, until every writer
  // has closed it.
  std::thread drain() {
    return std::thread([fd = fds[0]] {
      char chunk[4096];
      while (read(fd, chunk, sizeof chunk) > 0) {
      }
    });
  }
  // Standard error as it was; the pipe's last writer goes with it.
  void restore() {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    saved = -1;
  }
  ~full_stderr_pipe() {
    restore();
    close(fds[0]);
  }
};

// The host holds stdout's stream lock (to keep its lines together) while it
// decodes, and another thread's call warns: that warning flushes stdout and
// so waits for the host.  The host's own call must not wait for it.
bool stream_lock_held_by_caller() {
  flockfile(stdout);
  warning_call other;
  const bool ok = decodes_whole(nullptr);
  funlockfile(stdout);
  other.thread.join();
  return report(ok, "the call made under the stream lock") &&
         report(other.ok, "the call that warned");
}

// stdout is a host stream whose writes are annotated through the library;
// the first call of the process warns, and its flush of stdout calls the
// library again on the same thread.
bool stdout_calls_back() {
  bool nested_ok = true;
  stdout_standin annotated(_IOFBF, [&nested_ok] {
    nested_ok = decodes_whole(nullptr) && nested_ok;
  });
  fputs("a line the host logged\n", stdout);  // waits in the buffer
  const bool ok = decodes_whole("no-such-option");
  annotated.restore();
  return report(ok, "the call that warned") &&
         report(annotated.writes >= 1, "the flush of stdout reached the host") &&
         report(nested_ok, "the call made from stdout's write");
}

// A thread is cancelled while its call is blocked writing the warning to a
// full pipe; every later call of the process must still return.
std::atomic<pid_t> cancelled_tid{0};

void *warn_into_full_pipe(void *) {
#ifdef YARVO_TEST_LSAN
  // libopcodes' record of the cancelled call is lost with the thread.
  __lsan_disable();
#endif
  cancelled_tid = current_tid();
  decodes_whole("");
  return nullptr;
}

bool cancelled_while_warning() {
  full_stderr_pipe blocked;
  pthread_t thread;
  pthread_create(&thread, nullptr, warn_into_full_pipe, nullptr);
  wait_until_blocked(cancelled_tid);
  pthread_cancel(thread);
  void *result = nullptr;
  pthread_join(thread, &result);
  blocked.restore();
  return report(result == PTHREAD_CANCELED, "the thread was cancelled") &&
         report(decodes_whole(nullptr), "a call after the cancellation") &&
         report(decodes_whole("power10"), "a call with options after it");
}

// fork() while another thread's call is inside its set-up (blocked writing
// the warning): the child's calls must return.
bool fork_while_warning() {
  full_stderr_pipe blocked;
  warning_call warner;
  const pid_t child = fork();
  if (child == 0) {
    alarm(alarm_seconds / 2);  // the parent reports it before its own alarm
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDERR_FILENO);
    _exit(decodes_whole(nullptr) && decodes_whole("") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::thread drainer = blocked.drain();
  warner.thread.join();
  blocked.restore();
  drainer.join();
  return report(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                "the child's calls") &&
         report(warner.ok, "the parent's call that warned");
}

struct test_case {
  const char *name;
  bool (*run)();
};

const test_case cases[] = {
    {"stream_lock_held_by_caller", stream_lock_held_by_caller},
    {"stdout_calls_back", stdout_calls_back},
    {"cancelled_while_warning", cancelled_while_warning},
    {"fork_while_warning", fork_while_warning},
};

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2)
    for (const test_case &c : cases)
      if (strcmp(argv[1], c.name) == 0) {
        alarm(alarm_seconds);
        return c.run() ? 0 : 1;
      }
  fprintf(stderr, "usage: %s CASE, one of:", argv[0]);
  for (const test_case &c : cases) fprintf(stderr, " %s", c.name);
  fprintf(stderr, "\n");
  return 2;
}
