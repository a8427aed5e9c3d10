// Fuzz target for the whole host interface.  The leading bytes of an input are
// a control block that chooses the option string, the start address, how the
// range relates to the buffer, which callbacks and streams are null, the
// host's answers to the address events and the newline flag; the rest is the
// code, in a heap block of exactly its size so that any read past it is
// caught.  Every call is checked against the event protocol: the order of the
// events, the stop address, and each instruction's text arriving whole inside
// its element.
//
// Control block (all optional; a short input leaves zeros):
//   byte 0      range: bits 0-2 kind (see range_kind), bit 3 newline,
//               bits 4-7 null event callback, event stream, text callback,
//               text stream
//   byte 1      host answers to the address events, one bit per event, cycled
//   byte 2      start address form (bits 0-1) and options null (bit 7)
//   bytes 3-10  start address, big-endian
//   byte 11     range delta
//   byte 12     number of option pieces (low 4 bits)
//   then        one descriptor per piece (see append_piece), with its bytes
#include "decode_fuzzer.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yarvo.h"

// Present when a sanitizer runtime is linked in.
extern "C" __attribute__((weak)) void __sanitizer_report_error_summary(
    const char *summary);

namespace {

// Pieces a host or a user might write: the library's own, libbfd machines
// good and bad, the PowerPC disassembler's options, and odd ones.
const char *const dictionary[] = {"help",
                                  "mach=powerpc:common64",
                                  "mach=powerpc:common",
                                  "mach=powerpc:603",
                                  "mach=powerpc:EC603e",
                                  "mach=powerpc:604",
                                  "mach=powerpc:403",
                                  "mach=powerpc:601",
                                  "mach=powerpc:620",
                                  "mach=powerpc:630",
                                  "mach=powerpc:a35",
                                  "mach=powerpc:rs64ii",
                                  "mach=powerpc:rs64iii",
                                  "mach=powerpc:7400",
                                  "mach=powerpc:e500",
                                  "mach=powerpc:e500mc",
                                  "mach=powerpc:e500mc64",
                                  "mach=powerpc:MPC8XX",
                                  "mach=powerpc:750",
                                  "mach=powerpc:titan",
                                  "mach=powerpc:vle",
                                  "mach=powerpc:e5500",
                                  "mach=powerpc:e6500",
                                  "mach=rs6000:6000",
                                  "mach=rs6000:rs1",
                                  "mach=rs6000:rsc",
                                  "mach=rs6000:rs2",
                                  "mach=powerpc",
                                  "mach=rs6000",
                                  "mach=POWERPC:750",
                                  "mach=",
                                  "mach=i386",
                                  "mach=%s%n%p",
                                  "mach=powerpc:%s",
                                  "power10",
                                  "power9",
                                  "power8",
                                  "power7",
                                  "vsx",
                                  "altivec",
                                  "e500",
                                  "e6500",
                                  "spe2",
                                  "lsp",
                                  "efs2",
                                  "32",
                                  "64",
                                  "raw",
                                  "any",
                                  "vle",
                                  "booke",
                                  "titan",
                                  "ppcps",
                                  "future",
                                  "pwr2",
                                  "com",
                                  "yarvo-",
                                  "yarvo-x",
                                  "yarvo-%n",
                                  "",
                                  "%",
                                  "%s",
                                  "%n%n%n%n",
                                  "help%s"};
constexpr unsigned dictionary_size = sizeof dictionary / sizeof dictionary[0];

enum range_kind : unsigned {
  shorter,     // end before the buffer's end
  equal,       // end at the buffer's end
  longer,      // end past the buffer's end
  empty,       // end at the start
  reversed,    // end below the start
  to_the_top,  // end at the highest address
  in_place,    // the older entry point, on the buffer itself
  in_place_reversed,
};

struct reader {
  const uint8_t *data;
  size_t size;
  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint64_t word64() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }
  // Bytes of an option piece: a zero would end the string, so it stands for
  // a percent sign.
  void take(std::string *out, size_t count) {
    for (; count != 0 && size != 0; --count) {
      const char c = static_cast<char>(byte());
      out->push_back(c == '\0' ? '%' : c);
    }
  }
};

// Descriptor: 00xxxxxx dictionary piece x; 01xxxxxx x raw bytes; 10xxxxxx
// "mach=" and 2x raw bytes (past the 63 kept); 11xxxxxx 8x characters of
// conversions.  Fifteen pieces reach well past the 255 passed on.
void append_piece(std::string *options, reader *in) {
  const uint8_t descriptor = in->byte();
  const unsigned x = descriptor & 0x3f;
  switch (descriptor >> 6) {
    case 0: *options += dictionary[x % dictionary_size]; break;
    case 1: in->take(options, x); break;
    case 2:
      *options += "mach=";
      in->take(options, 2 * x);
      break;
    default:
      for (unsigned i = 0; i < x; ++i) *options += "%s%n%p%%";
      break;
  }
}

uint64_t choose_start(unsigned form, uint64_t raw) {
  switch (form) {
    case 0: return raw;
    case 1: return UINT64_MAX - (raw & 0xff);         // at the very top
    case 2: return raw & 0xffff;                      // near address 0
    default: return raw & ~static_cast<uint64_t>(3);  // anywhere, aligned
  }
}

// ---------------------------------------------------------------------------
// The checking host

struct insn_record {
  uint64_t address;
  std::string text;
  std::string close;
  uint64_t next;
  std::vector<uint64_t> addresses;  // the "addr/" arguments
  std::vector<bool> answers;
};

struct host {
  // What the call was given.
  uint64_t start, end;
  void *event_stream, *text_stream;
  uint8_t answers;
  bool newline;
  bool checking_text;  // the text callback is ours

  // What arrived.
  enum phase_t {
    before_block,
    after_block,
    after_mach,
    in_insn,
    between,
    closed_block
  } phase = before_block;
  bool failed_set_up = false;
  bool expect_newline = false;
  unsigned address_events = 0;
  uint64_t position = 0;  // the address of the open or next instruction
  uint64_t block_close = 0;
  bool block_closed = false;
  std::vector<insn_record> insns;
};

host *current = nullptr;
FILE *report_stream = nullptr;

[[noreturn]] void violation(const char *what, uint64_t value = 0) {
  char line[160];
  snprintf(line, sizeof line, "protocol violation: %s (0x%llx)", what,
           static_cast<unsigned long long>(value));
  fprintf(report_stream != nullptr ? report_stream : stderr, "%s\n", line);
  // libFuzzer may have moved standard error aside; the sanitizer's report
  // stream is the one it kept.
  if (&__sanitizer_report_error_summary != nullptr)
    __sanitizer_report_error_summary(line);
  abort();
}

void check(bool ok, const char *what, uint64_t value = 0) {
  if (!ok) violation(what, value);
}

void check_newline_done(host *h) {
  check(!h->expect_newline, "no newline after a close");
}

void *on_block_event(host *h, const char *event, uint64_t arg) {
  if (strcmp(event, "insns") == 0) {
    check(h->phase == host::before_block, "second block event");
    check(arg == h->start, "block event argument", arg);
    h->phase = host::after_block;
  } else if (strcmp(event, "mach name='%s'") == 0) {
    check(h->phase == host::after_block, "machine event out of order");
    const char *name = reinterpret_cast<const char *>(arg);
    check(name != nullptr, "null machine name");
    h->failed_set_up = strcmp(name, "unknown") == 0;
    h->phase = host::after_mach;
    h->position = h->start;
  } else if (strcmp(event, "format bytes-per-line='%p'/") == 0) {
    check(h->phase == host::after_mach, "format event out of order");
  } else {
    violation("unknown event");
  }
  return nullptr;
}

void *on_insn_event(host *h, const char *event, uint64_t arg) {
  if (strcmp(event, "insn") == 0) {
    check_newline_done(h);
    check(h->phase == host::after_mach || h->phase == host::between,
          "instruction outside the block");
    check(!h->failed_set_up, "instruction after a failed set-up");
    check(arg == h->position, "instruction address", arg);
    check(arg < h->end, "instruction at or past the end", arg);
    h->insns.push_back({arg, "", "", 0, {}, {}});
    h->phase = host::in_insn;
    return nullptr;
  }
  if (strcmp(event, "addr/") == 0) {
    check(h->phase == host::in_insn, "address event outside an instruction");
    const bool claim = (h->answers >> (h->address_events++ % 8)) & 1;
    h->insns.back().addresses.push_back(arg);
    h->insns.back().answers.push_back(claim);
    return claim ? h : nullptr;
  }
  // A close: "/insn" with attributes.
  check(h->phase == host::in_insn, "close outside an instruction");
  check(
      strncmp(event, "/insn", 5) == 0 && (event[5] == '\0' || event[5] == ' '),
      "unknown close");
  check(strchr(event, '%') == nullptr, "conversion in a closing text");
  check(arg > h->position, "close does not advance", arg);
  check(arg - h->position <= 8 || arg == UINT64_MAX, "instruction too long",
        arg);
  insn_record &insn = h->insns.back();
  insn.close = event;
  insn.next = arg;
  h->position = arg;
  h->phase = host::between;
  h->expect_newline = h->newline && h->checking_text;
  return nullptr;
}

void *check_event(void *stream, const char *event, void *arg) {
  host *h = current;
  check(stream == h->event_stream, "event stream");
  check(h->phase != host::closed_block, "event after the block closed");
  const uint64_t value = reinterpret_cast<uintptr_t>(arg);
  if (strcmp(event, "/insns") == 0) {
    check_newline_done(h);
    check(h->phase == host::after_mach || h->phase == host::in_insn,
          "block close out of order");
    check(h->phase == host::in_insn || h->failed_set_up,
          "block close without a failure");
    check(value == h->position, "block close argument", value);
    h->block_closed = true;
    h->block_close = value;
    h->phase = host::closed_block;
    return nullptr;
  }
  if (h->phase <= host::after_mach && strcmp(event, "insn") != 0)
    return on_block_event(h, event, value);
  return on_insn_event(h, event, value);
}

int check_text(void *stream, const char *format, ...) {
  host *h = current;
  check(stream == h->text_stream, "text stream");
  char small[512];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  check(length >= 0, "unformattable text");
  std::string text(small, static_cast<size_t>(length) < sizeof small
                              ? static_cast<size_t>(length)
                              : sizeof small - 1);
  if (h->expect_newline) {
    check(text == "\n", "newline expected");
    h->expect_newline = false;
    return length;
  }
  if (h->phase == host::before_block) return length;  // help, complaints
  check(h->phase == host::in_insn, "text outside an instruction");
  h->insns.back().text += text;
  return length;
}

// After the call: the stop address and the way the block ended.
void check_outcome(const host &h, uint64_t stop) {
  check(stop >= h.start, "stop below the start", stop);
  if (h.phase == host::before_block) return;  // events not ours to see
  check(h.phase != host::in_insn, "instruction left open");
  check_newline_done(const_cast<host *>(&h));
  if (h.block_closed) {
    check(stop == h.block_close, "stop differs from the block close", stop);
    return;
  }
  check(!h.failed_set_up, "failed set-up without a block close");
  check(stop == h.position, "stop differs from the last close", stop);
  check(stop >= h.end || h.start >= h.end, "stopped early without failing",
        stop);
}

// Each instruction's text arrived whole: decoded alone, at its own address
// with the same answers, it reads the same, closes the same, and its text
// holds no conversion left unfilled.
struct replay_host {
  const insn_record *insn;
  unsigned asked = 0;
  std::string text;
  std::string close;
  uint64_t next = 0;
  bool inside = false;
};

void *replay_event(void *stream, const char *event, void *arg) {
  auto *r = static_cast<replay_host *>(stream);
  if (strcmp(event, "insn") == 0) r->inside = true;
  if (strcmp(event, "addr/") == 0) {
    check(r->asked < r->insn->addresses.size(), "extra address event alone");
    check(r->insn->addresses[r->asked] == reinterpret_cast<uintptr_t>(arg),
          "address event differs alone");
    return r->insn->answers[r->asked++] ? r : nullptr;
  }
  if (strncmp(event, "/insn", 5) == 0 && event[5] != 's') {
    r->close = event;
    r->next = reinterpret_cast<uintptr_t>(arg);
    r->inside = false;
  }
  return nullptr;
}

int replay_text(void *stream, const char *format, ...) {
  auto *r = static_cast<replay_host *>(stream);
  char small[512];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (r->inside && length > 0)
    r->text.append(small, static_cast<size_t>(length) < sizeof small
                              ? static_cast<size_t>(length)
                              : sizeof small - 1);
  return length;
}

void check_instructions_alone(const host &h, const unsigned char *code,
                              size_t length, const char *options) {
  const size_t limit = h.insns.size() < 4 ? h.insns.size() : 4;
  for (size_t i = 0; i < limit; ++i) {
    const insn_record &insn = h.insns[i];
    if (insn.close.empty()) continue;  // the one that failed
    check(!insn.text.empty(), "instruction without text", insn.address);
    check(insn.text.find('%') == std::string::npos,
          "conversion left in an instruction's text", insn.address);
    const uint64_t offset = insn.address - h.start;
    replay_host r{};
    r.insn = &insn;
    decode_instructions_virtual(insn.address, insn.address + 1, code + offset,
                                length - offset, replay_event, &r, replay_text,
                                &r, options, 0);
    check(r.asked == insn.addresses.size(), "address events differ alone");
    check(r.text == insn.text, "text differs alone", insn.address);
    check(r.close == insn.close && r.next == insn.next, "close differs alone",
          insn.address);
  }
}

FILE *quiet_stream() {
  static FILE *sink = fopen("/dev/null", "w");
  return sink;
}

}  // namespace

void yarvo_fuzz::set_report_stream(FILE *stream) { report_stream = stream; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reader in{data, size};
  const uint8_t range = in.byte();
  const uint8_t answers = in.byte();
  const uint8_t form = in.byte();
  const uint64_t start_raw = in.word64();
  const uint8_t delta = in.byte();
  const unsigned pieces = in.byte() & 0x0f;
  std::string option_text;
  for (unsigned i = 0; i < pieces; ++i) {
    if (i != 0) option_text += ',';
    append_piece(&option_text, &in);
  }
  const char *options = (form & 0x80) != 0 ? nullptr : option_text.c_str();

  // The code, in a block of exactly its size; none at all when empty.
  const size_t length = in.size;
  unsigned char *code =
      length != 0 ? static_cast<unsigned char *>(malloc(length)) : nullptr;
  if (length != 0) memcpy(code, in.data, length);

  host h{};
  h.answers = answers;
  h.newline = (range & 0x08) != 0;
  const bool null_event_fn = (range & 0x10) != 0;
  const bool null_text_fn = (range & 0x40) != 0;
  h.event_stream = (range & 0x20) != 0 ? nullptr : &h;
  h.text_stream = (range & 0x80) != 0 ? nullptr : &h;
  h.checking_text = !null_text_fn;
  // The library's own writers go nowhere visible.
  if (null_event_fn && h.event_stream != nullptr)
    h.event_stream = quiet_stream();
  if (null_text_fn && h.text_stream != nullptr) h.text_stream = quiet_stream();
  const decode_event_fn event_fn = null_event_fn ? nullptr : check_event;
  const decode_print_fn text_fn = null_text_fn ? nullptr : check_text;
  current = &h;

  uint64_t stop = 0;
  const unsigned kind = range & 0x07;
  if (kind == in_place || kind == in_place_reversed) {
    const unsigned char *first = code;
    const unsigned char *last =
        code != nullptr ? code + (length - delta % (length + 1)) : nullptr;
    if (kind == in_place_reversed && code != nullptr) {
      first = code + length;
      last = code;
    }
    h.start = reinterpret_cast<uintptr_t>(first);
    h.end = reinterpret_cast<uintptr_t>(last);
    h.newline = false;
    stop = decode_instructions(first, last, event_fn, h.event_stream, text_fn,
                               h.text_stream, options);
  } else {
    h.start = choose_start(form & 0x03, start_raw);
    switch (kind) {
      case shorter: h.end = h.start + (length - delta % (length + 1)); break;
      case equal: h.end = h.start + length; break;
      case longer: h.end = h.start + length + delta + 1; break;
      case empty: h.end = h.start; break;
      case reversed: h.end = h.start - 1 - delta; break;
      default: h.end = UINT64_MAX; break;
    }
    stop = decode_instructions_virtual(h.start, h.end, code, length, event_fn,
                                       h.event_stream, text_fn, h.text_stream,
                                       options, h.newline ? 1 : 0);
  }
  if (null_event_fn) h.phase = host::before_block;  // nothing seen
  check_outcome(h, stop);
  if (!null_event_fn && !null_text_fn && kind != in_place &&
      kind != in_place_reversed)
    check_instructions_alone(h, code, length, options);
  current = nullptr;
  free(code);
  return 0;
}
