/* Runs before the C++ runtime and every constructor of the program: plain C
 * on static storage that needs no initialisation at run time. */
#include "early_calls.h"

#include <inttypes.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "yarvo.h"

enum { thread_count = 16, rounds = 3, log_capacity = 4096 };

static const uint64_t base = 0x10000000;

/* mflr r0; pli r3,0; beq .-16; vaddubm v0,v0,v0; evaddw r0,r0,r0; blr */
static const unsigned char code[] = {
    0x7c, 0x08, 0x02, 0xa6, 0x06, 0x00, 0x00, 0x00, 0x38, 0x60, 0x00, 0x00,
    0x41, 0x82, 0xff, 0xf0, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00,
    0x4e, 0x80, 0x00, 0x20};

/* Machines and disassembler options that draw no warning. */
static const char *const jobs[] = {NULL, "power10", "e500", "mach=powerpc:750",
                                   "32", "64"};
/* With 16 threads taking jobs by t % 6, jobs 0 to 3 run on three threads each and jobs 4 and 5 on
   two. */
enum { job_count = sizeof jobs / sizeof jobs[0] };

/* Every event and text call of one call, in order, and its result. */
struct call_log {
  char text[log_capacity];
  /* Length of the text without its terminator; it stays below log_capacity, so there is room for
     at least one byte at every append. */
  size_t used;
  int overflowed;
  uint64_t stop;
};

/* Each thread writes only its own row, so the logs need no lock. */
static struct call_log early[thread_count][rounds];
static pthread_barrier_t start_together;

static void append(struct call_log *log, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const size_t room = sizeof log->text - log->used;
  const int n = vsnprintf(log->text + log->used, room, format, args);
  va_end(args);
  /* vsnprintf returns the length the whole piece needs, without the terminator: with 10 bytes of
     room, a result of 10 is already cut. A cut piece leaves `used` as it was, so the next append
     starts over it. */
  if (n < 0 || (size_t)n >= room)
    log->overflowed = 1;
  else
    log->used += (size_t)n;
}

static void *record_event(void *stream, const char *event, void *arg) {
  struct call_log *log = stream;
  /* The machine event's argument is a string, logged by its characters so that the comparison does
     not depend on where it is stored. Other arguments are logged as pointer values. */
  if (strncmp(event, "mach ", 5) == 0)
    append(log, "event %s [%s]\n", event, (const char *)arg);
  else
    append(log, "event %s %p\n", event, arg);
  return NULL;
}

static int record_text(void *stream, const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  /* Logging the raw format beside its output also shows a change in how the text is split into
     calls. */
  append(stream, "text [%s] [%s]\n", format, text);
  return n;
}

static void decode_job(int job, struct call_log *log) {
  memset(log, 0, sizeof *log);
  log->stop = decode_instructions_virtual(base, base + sizeof code, code,
                                          sizeof code, record_event, log,
                                          record_text, log, jobs[job], 1);
}

static void *early_thread(void *index) {
  const int t = (int)(intptr_t)index;
  /* Holds each thread until all sixteen have arrived, so that their first calls overlap. */
  pthread_barrier_wait(&start_together);
  for (int r = 0; r < rounds; ++r) decode_job(t % job_count, &early[t][r]);
  return NULL;
}

void make_early_calls(void) {
  pthread_t threads[thread_count];
  pthread_barrier_init(&start_together, NULL, thread_count);
  for (int t = 0; t < thread_count; ++t)
    pthread_create(&threads[t], NULL, early_thread, (void *)(intptr_t)t);
  /* Joining ensures every early log is complete before the comparison reads it. */
  for (int t = 0; t < thread_count; ++t) pthread_join(threads[t], NULL);
  pthread_barrier_destroy(&start_together);
}

static int same_call(const struct call_log *a, const struct call_log *b) {
  /* Equal lengths are established first, so memcmp stays within the recorded part of both logs. */
  return a->stop == b->stop && a->used == b->used &&
         memcmp(a->text, b->text, a->used) == 0;
}

int compare_with_later_calls(void) {
  static struct call_log later[job_count];
  int failures = 0;
  for (int j = 0; j < job_count; ++j) {
    decode_job(j, &later[j]);
    /* Checked against the block's known end, base + 28, because early and later calls that failed
       alike would otherwise compare equal. */
    if (later[j].overflowed || later[j].stop != base + sizeof code) {
      fprintf(stderr, "job %s: the later call did not decode the block\n",
              jobs[j] != NULL ? jobs[j] : "(null)");
      ++failures;
    }
  }
  for (int t = 0; t < thread_count; ++t)
    for (int r = 0; r < rounds; ++r) {
      const struct call_log *e = &early[t][r];
      /* The same mapping as in early_thread: thread 13 is compared with job 1, "power10". */
      const struct call_log *l = &later[t % job_count];
      if (same_call(e, l)) continue;
      fprintf(stderr,
              "thread %d, call %d, options %s: stop 0x%" PRIx64
              " against 0x%" PRIx64 "\n--- early:\n%.*s--- later:\n%.*s",
              t, r, jobs[t % job_count] != NULL ? jobs[t % job_count] : "(null)",
              e->stop, l->stop, (int)e->used, e->text, (int)l->used, l->text);
      ++failures;
    }
  if (failures == 0)
    printf("%d threads, %d calls each before the library's initialisation: "
           "every result as later\n",
           thread_count, rounds);
  return failures;
}
