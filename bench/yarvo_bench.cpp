// yarvo_bench: the library against the raw libopcodes loop it drives and
// against Capstone 4 and LLVM 14, on the same bytes and with the same host
// text callback, in one run.  It prints each contender's instructions per
// second and time per call and the ratios of the library to the others.
//
//   yarvo_bench [--smoke] [--text=FILE] [benchmark flags]
//   yarvo_bench --profile=CONTENDER [--block=WORDS | --empty] [--passes=N]
//               [--text=FILE]
//
// FILE holds raw PowerPC code and FILE.vma its address (the build extracts
// the C library's .text).  --smoke runs every benchmark briefly on the first
// 64 KiB.  --profile runs one contender over the whole file, in blocks of
// WORDS instructions (0: one call for the whole file), or as empty ranges, one
// for each 8-instruction block, outside the benchmark harness, for
// instruction counts under callgrind: only the function
// yarvo_bench_profile_passes does the work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "contenders.h"
#include "heap_counter.h"

using namespace yarvo_bench;

namespace {

using decode_fn = uint64_t (*)(const code_block &, host_text *);

struct contender {
  const char *name;
  decode_fn decode;
};

const contender contenders[] = {
    {"library", library_decode},
    {"raw", raw_decode},
    {"capstone", capstone_decode},
    {"llvm", llvm_decode},
};

constexpr size_t smoke_bytes = 64 * 1024;

// One kind of call: the blocks it cycles through and their instructions.
struct workload {
  std::string name;
  const char *label;
  uint64_t words_per_call;
  std::vector<code_block> blocks;
};

struct code_image {
  std::vector<unsigned char> bytes;
  uint64_t vma = 0;
};

struct settings {
  bool smoke = false;
  std::string text_path = YARVO_BENCH_TEXT;
  std::string profile;  // contender name; empty: benchmark run
  uint64_t block_words = 0;
  bool empty_ranges = false;
  int passes = 1;
  std::vector<char *> benchmark_args;
};

// ---------------------------------------------------------------------------
// Command line and work

bool take_value(const char *arg, const char *flag, const char **value) {
  const size_t length = strlen(flag);
  if (strncmp(arg, flag, length) != 0 || arg[length] != '=') return false;
  *value = arg + length + 1;
  return true;
}

settings read_settings(int argc, char **argv) {
  settings s;
  s.benchmark_args.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const char *value = nullptr;
    if (strcmp(argv[i], "--smoke") == 0)
      s.smoke = true;
    else if (take_value(argv[i], "--text", &value))
      s.text_path = value;
    else if (take_value(argv[i], "--profile", &value))
      s.profile = value;
    else if (take_value(argv[i], "--block", &value))
      s.block_words = strtoull(value, nullptr, 0);
    else if (strcmp(argv[i], "--empty") == 0)
      s.empty_ranges = true;
    else if (take_value(argv[i], "--passes", &value))
      s.passes = atoi(value);
    else
      s.benchmark_args.push_back(argv[i]);
  }
  return s;
}

bool load_image(const std::string &path, code_image *image) {
  std::ifstream in(path, std::ios::binary);
  std::ifstream vma_in(path + ".vma");
  if (!in || !vma_in) return false;
  image->bytes.assign(std::istreambuf_iterator<char>(in), {});
  std::string vma;
  vma_in >> vma;
  image->vma = strtoull(vma.c_str(), nullptr, 0);
  image->bytes.resize(image->bytes.size() / 4 * 4);
  return !image->bytes.empty();
}

// Consecutive blocks of `words` instructions that cover the image; 0 words
// is the whole image as one block.
std::vector<code_block> cut_blocks(const code_image &image, uint64_t words) {
  const uint64_t total = image.bytes.size();
  if (words == 0) return {{image.bytes.data(), total, image.vma}};
  std::vector<code_block> blocks;
  const uint64_t size = words * 4;
  for (uint64_t offset = 0; offset + size <= total; offset += size)
    blocks.push_back({image.bytes.data() + offset, size, image.vma + offset});
  return blocks;
}

std::vector<workload> make_workloads(const code_image &image) {
  const uint64_t words = image.bytes.size() / 4;
  return {
      {"whole", "whole .text", words, cut_blocks(image, 0)},
      {"block8", "8-insn blocks", 8, cut_blocks(image, 8)},
      {"block64", "64-insn blocks", 64, cut_blocks(image, 64)},
      {"empty", "empty ranges", 0, {{image.bytes.data(), 0, image.vma}}},
  };
}

const contender *find_contender(const std::string &name) {
  for (const contender &c : contenders)
    if (name == c.name) return &c;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Benchmarks

void run_workload(benchmark::State &state, const workload *work,
                  decode_fn decode) {
  host_text host{};
  size_t next = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    bytes += decode(work->blocks[next], &host);
    if (++next == work->blocks.size()) next = 0;
  }
  benchmark::DoNotOptimize(host.handed_on);
  state.SetItemsProcessed(static_cast<int64_t>(bytes / 4));
}

void register_benchmarks(const std::vector<workload> &works) {
  for (const workload &work : works)
    for (const contender &c : contenders)
      benchmark::RegisterBenchmark((work.name + "/" + c.name).c_str(),
                                   run_workload, &work, c.decode)
          ->Unit(benchmark::kMicrosecond);
}

// Keeps every repetition's processor time per call, by benchmark name.  The
// work is deterministic and this machine is shared: the processor time leaves
// out the time the thread waited for a core, and the best repetition is the
// one least disturbed by the rest of the machine.
class capturing_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> seconds_per_call;

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred &&
          run.iterations > 0)
        seconds_per_call[run.run_name.function_name].push_back(
            run.cpu_accumulated_time / static_cast<double>(run.iterations));
  }

  double best(const std::string &name) const {
    const auto found = seconds_per_call.find(name);
    if (found == seconds_per_call.end() || found->second.empty()) return 0;
    return *std::min_element(found->second.begin(), found->second.end());
  }
};

// ---------------------------------------------------------------------------
// Summary

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      const size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  return "unknown";
}

void print_machine(const code_image &image) {
  char date[64];
  const time_t now = time(nullptr);
  strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", gmtime(&now));
  printf("\n%s; %ld cores online; CPU: %s\n", date,
         sysconf(_SC_NPROCESSORS_ONLN), cpu_model().c_str());
  printf("work: %zu bytes (%zu instructions) at 0x%" PRIx64 "\n",
         image.bytes.size(), image.bytes.size() / 4, image.vma);
}

void print_table(const std::vector<workload> &works,
                 const capturing_reporter &report) {
  printf("\nprocessor time per call, best of the repetitions\n");
  printf("%-16s %-10s %14s %16s\n", "work", "contender", "insn/s",
         "time per call");
  for (const workload &work : works)
    for (const contender &c : contenders) {
      const double seconds = report.best(work.name + "/" + c.name);
      if (seconds <= 0) continue;
      char rate[32] = "-";
      if (work.words_per_call != 0)
        snprintf(rate, sizeof rate, "%.3f M",
                 static_cast<double>(work.words_per_call) / seconds / 1e6);
      printf("%-16s %-10s %14s %13.3f us\n", work.label, c.name, rate,
             seconds * 1e6);
    }
}

// ---------------------------------------------------------------------------
// Paired ratios
//
// On a shared machine the speed of a core drifts within seconds.  Each ratio
// is therefore measured in rounds: the library and the other contender in
// turn, each for a short window, in alternating order; the ratio of a round
// is taken within it, and the median of the rounds is printed.

struct pairing {
  int rounds;
  double window_seconds;
};

double seconds_per_call_now(const workload &work, decode_fn decode,
                            double window_seconds, host_text *host) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  size_t calls = 0;
  double elapsed = 0;
  do {
    decode(work.blocks[calls % work.blocks.size()], host);
    ++calls;
    elapsed = std::chrono::duration<double>(clock::now() - start).count();
  } while (elapsed < window_seconds);
  return elapsed / static_cast<double>(calls);
}

double paired_ratio(const workload &work, decode_fn library, decode_fn other,
                    const pairing &p) {
  host_text host{};
  std::vector<double> ratios;
  for (int round = 0; round < p.rounds; ++round) {
    double mine = 0;
    double theirs = 0;
    if (round % 2 == 0) {
      mine = seconds_per_call_now(work, library, p.window_seconds, &host);
      theirs = seconds_per_call_now(work, other, p.window_seconds, &host);
    } else {
      theirs = seconds_per_call_now(work, other, p.window_seconds, &host);
      mine = seconds_per_call_now(work, library, p.window_seconds, &host);
    }
    ratios.push_back(mine / theirs);
  }
  benchmark::DoNotOptimize(host.handed_on);
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  return n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

// library ÷ other, as speed for the whole text (higher is better) and as time
// per call for the rest (lower is better).
void print_ratio(const workload &work, const char *other, const pairing &p,
                 const char *goal) {
  const contender *mine = find_contender("library");
  const contender *theirs = find_contender(other);
  const double time_ratio = paired_ratio(work, mine->decode, theirs->decode, p);
  const bool as_speed = work.name == "whole";
  const double ratio = as_speed ? 1 / time_ratio : time_ratio;
  printf("ratio %-15s library / %-8s %-12s %6.3f   goal: %s\n", work.label,
         other, as_speed ? "insn/s" : "time/call", ratio, goal);
  fflush(stdout);
}

void print_ratios(const std::vector<workload> &works, const pairing &p) {
  struct goal_line {
    const char *work;
    const char *other;
    const char *goal;
  };
  static const goal_line lines[] = {
      {"whole", "raw", ">= 0.95"},   {"whole", "capstone", "> 1"},
      {"whole", "llvm", "> 1"},      {"block8", "raw", "<= 1.15"},
      {"block8", "capstone", "< 1"}, {"block8", "llvm", "< 1"},
      {"block64", "raw", "none"},    {"block64", "capstone", "none"},
      {"block64", "llvm", "none"},   {"empty", "raw", "<= 2"},
      {"empty", "capstone", "none"}, {"empty", "llvm", "none"},
  };
  printf("\nratios: median of %d paired rounds of %.0f ms or one call each\n",
         p.rounds, p.window_seconds * 1e3);
  for (const goal_line &line : lines)
    for (const workload &work : works)
      if (work.name == line.work) print_ratio(work, line.other, p, line.goal);
}

// What one library call leaves on the heap and what it takes from it: only
// libopcodes' private record, freed before the call returns.
bool report_heap(const std::vector<workload> &works) {
  bool balanced = true;
  printf("\n");
  for (const workload &work : works) {
    host_text host{};
    start_heap_tally();
    library_decode(work.blocks[0], &host);
    const heap_tally t = stop_heap_tally();
    printf("heap per library call, %-15s %" PRIu64 " allocation(s) of %" PRIu64
           " bytes, %" PRIu64 " free(s), %" PRId64 " bytes held after it\n",
           work.label, t.allocations, t.bytes_allocated, t.frees,
           t.bytes_held);
    balanced = balanced && t.bytes_held == 0 && t.allocations == t.frees;
  }
  return balanced;
}

// ---------------------------------------------------------------------------
// Profile mode

extern "C" __attribute__((noinline)) uint64_t yarvo_bench_profile_passes(
    const std::vector<code_block> *blocks, decode_fn decode, int passes) {
  host_text host{};
  uint64_t bytes = 0;
  for (int pass = 0; pass < passes; ++pass)
    for (const code_block &block : *blocks) bytes += decode(block, &host);
  benchmark::DoNotOptimize(host.handed_on);
  return bytes;
}

int run_profile(const settings &s, const code_image &image) {
  const contender *c = find_contender(s.profile);
  if (c == nullptr) {
    fprintf(stderr, "yarvo_bench: no contender %s\n", s.profile.c_str());
    return 2;
  }
  std::vector<code_block> blocks = cut_blocks(image, s.empty_ranges ? 8 : s.block_words);
  if (s.empty_ranges)
    for (code_block &block : blocks) block.length = 0;
  const uint64_t bytes = yarvo_bench_profile_passes(&blocks, c->decode, s.passes);
  printf("profile %s: %zu call(s) a pass, %d pass(es), %" PRIu64
         " instructions decoded\n",
         c->name, blocks.size(), s.passes, bytes / 4);
  return 0;
}

// Defaults for a full run, ahead of the user's flags, which override them.
std::vector<char *> benchmark_arguments(settings &s) {
  static char full_repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char full_time[] = "--benchmark_min_time=0.3";
  static char smoke_time[] = "--benchmark_min_time=0.002";
  std::vector<char *> args = {s.benchmark_args[0]};
  if (s.smoke) {
    args.push_back(smoke_time);
  } else {
    args.push_back(full_repetitions);
    args.push_back(interleave);
    args.push_back(full_time);
  }
  args.insert(args.end(), s.benchmark_args.begin() + 1, s.benchmark_args.end());
  return args;
}

}  // namespace

int main(int argc, char **argv) {
  settings s = read_settings(argc, argv);
  code_image image;
  if (!load_image(s.text_path, &image)) {
    fprintf(stderr, "yarvo_bench: cannot read %s and %s.vma\n",
            s.text_path.c_str(), s.text_path.c_str());
    return 2;
  }
  if (s.smoke && image.bytes.size() > smoke_bytes) image.bytes.resize(smoke_bytes);
  initialise_llvm_targets();
  if (!s.profile.empty()) return run_profile(s, image);

  const std::vector<workload> works = make_workloads(image);
  std::vector<char *> args = benchmark_arguments(s);
  int arg_count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&arg_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 2;
  register_benchmarks(works);

  capturing_reporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();

  print_machine(image);
  print_table(works, report);
  print_ratios(works, s.smoke ? pairing{3, 0.001} : pairing{21, 0.02});
  return report_heap(works) ? 0 : 1;
}
