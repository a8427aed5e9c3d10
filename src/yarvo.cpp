// yarvo: drives GNU libopcodes' PowerPC disassembler on behalf of a host.
//
// The file reads in the order of a call: entry points, callback defaults,
// option string, disassembler set-up, priming run, block events and decode
// loop, then the callbacks handed to the disassembler and the help text.
// Everything a call needs lives in its decode_state on the caller's stack;
// the only state of ours that outlives a call is `complained`, beside the
// once-only build of libopcodes' opcode tables.  No call after the library's
// initialisation takes a lock or waits for another.

// bfd.h insists on a config.h having been seen.
#define PACKAGE "yarvo"
#define PACKAGE_VERSION "1"
#include <bfd.h>
#include <dis-asm.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "yarvo.h"

// libbfd's fallback architecture record; its declaration is in a private
// header of libbfd.
extern "C" const bfd_arch_info_type bfd_default_arch_struct;

// The machine used when the option string names none.  Tests may build this
// file with another name to reach the path of a default machine that has no
// disassembler.
#ifndef YARVO_DEFAULT_MACHINE
#define YARVO_DEFAULT_MACHINE "powerpc:common64"
#endif

namespace {

constexpr size_t machine_option_capacity = 64;   // 63 characters and a zero
constexpr size_t passed_options_capacity = 256;  // 255 characters and a zero
constexpr size_t close_text_capacity = 48;       // longest closing text is 47

// One call's record.  Zero-filled at entry; the disassembler finds it through
// dis_info.application_data, and its text printers through dis_info.stream.
struct decode_state {
  uint64_t start_address;
  uint64_t end_address;
  const unsigned char *code_buffer;
  uint64_t code_length;
  decode_event_fn event_fn;
  void *event_sink;
  decode_print_fn print_fn;
  void *print_sink;
  int32_t failed_flag;
  int32_t newline_after_insn;
  const char *machine_name;
  const bfd_arch_info_type *machine_info;
  disassembler_ftype print_insn_fn;
  disassemble_info dis_info;
  char machine_option[machine_option_capacity];
  char passed_options[passed_options_capacity];
};

// Set by every failed set-up; silences the complaint about the default
// machine from then on.  Atomic so that hosts on several threads race on
// nothing of ours.
std::atomic<int32_t> complained{0};

// The C library's fprintf has the shape of a text callback.
decode_print_fn c_library_fprintf() {
  return reinterpret_cast<decode_print_fn>(&fprintf);
}

void ensure_opcode_tables();
void set_default_callbacks(decode_state *state);
void apply_option_string(decode_state *state, const char *options);
void apply_option_piece(decode_state *state, const char *piece, size_t length,
                        char **write_position);
void pass_option_piece(decode_state *state, const char *piece, size_t length,
                       char **write_position);
void choose_machine(decode_state *state);
void make_native_object(const bfd_arch_info_type *machine_info,
                        bfd *native_bfd, bfd_target *native_target);
disassembler_ftype prepare_disassemble_info(decode_state *state,
                                            const bfd *native_bfd,
                                            bool has_option_string);
bool lost_private_record(const disassemble_info *info);
void complain_about_machine(decode_state *state);
void fail_set_up(decode_state *state);
void prime_disassembler(decode_state *state);
void raise_block_events(decode_state *state);
uint64_t decode_loop(decode_state *state, char *close_text);
void clear_insn_facts(disassemble_info *info);
const char *build_close_tag(const disassemble_info *info, char *buffer);
void print_help(const decode_state *state, const char *message,
                const char *argument);

void *null_event_callback(void *stream, const char *event, void *arg);
void *xml_event_callback(void *stream, const char *event, void *arg);

extern "C" {
int yarvo_read_memory_func(bfd_vma address, bfd_byte *destination,
                           unsigned int length, disassemble_info *info);
void yarvo_print_address_func(bfd_vma address, disassemble_info *info);
void yarvo_memory_error_func(int status, bfd_vma address,
                             disassemble_info *info);
int yarvo_print_text_func(void *stream, const char *format, ...);
int yarvo_print_styled_text_func(void *stream, enum disassembler_style style,
                                 const char *format, ...);
int read_zero_data_only(bfd_vma address, bfd_byte *destination,
                        unsigned int length, disassemble_info *info);
int print_to_dev_null(void *stream, const char *format, ...);
int print_styled_to_dev_null(void *stream, enum disassembler_style style,
                             const char *format, ...);
}

void *as_event_arg(uint64_t value) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

extern "C" YARVO_API uint64_t decode_instructions_virtual(
    uint64_t start_va, uint64_t end_va, const unsigned char *buffer,
    uint64_t length, decode_event_fn event_callback, void *event_stream,
    decode_print_fn printf_callback, void *printf_stream, const char *options,
    int newline) {
  // Code that runs ahead of the library's initialisation may call us before
  // the tables are built.
  ensure_opcode_tables();

  decode_state state;
  memset(&state, 0, sizeof state);
  state.start_address = start_va;
  state.end_address = end_va;
  state.code_buffer = buffer;
  state.code_length = length;
  state.event_fn = event_callback;
  state.event_sink = event_stream;
  state.print_fn = printf_callback;
  state.print_sink = printf_stream;
  state.newline_after_insn = newline != 0 ? 1 : 0;

  set_default_callbacks(&state);
  if (options != nullptr) apply_option_string(&state, options);

  bfd native_bfd;
  bfd_target native_target;
  choose_machine(&state);
  make_native_object(state.machine_info, &native_bfd, &native_target);
  if (prepare_disassemble_info(&state, &native_bfd, options != nullptr) ==
      nullptr)
    complain_about_machine(&state);
  else if (lost_private_record(&state.dis_info))
    fail_set_up(&state);
  else
    prime_disassembler(&state);

  char close_text[close_text_capacity];
  raise_block_events(&state);
  const uint64_t stop_address = decode_loop(&state, close_text);
  if (state.failed_flag)
    state.event_fn(state.event_sink, "/insns", as_event_arg(stop_address));

  // libopcodes' PowerPC set-up allocates a private record per call.
  disassemble_free_target(&state.dis_info);
  return stop_address;
}

// The library's own uses of its exported names go through hidden aliases,
// bound when the library is linked.  Through the exported names they would
// be bound at load time to the first definition in the process's global
// scope: another plugin with this interface loaded globally before us, or a
// host that exports decode_instructions_virtual and forwards to us (which
// would then call itself without end).
extern "C" decltype(decode_instructions_virtual) own_decode_instructions_virtual
    __attribute__((alias("decode_instructions_virtual"), visibility("hidden")));

extern "C" YARVO_API uint64_t decode_instructions(
    const unsigned char *start, const unsigned char *end,
    decode_event_fn event_callback, void *event_stream,
    decode_print_fn printf_callback, void *printf_stream,
    const char *options) {
  const uint64_t start_va = reinterpret_cast<uintptr_t>(start);
  const uint64_t end_va = reinterpret_cast<uintptr_t>(end);
  return own_decode_instructions_virtual(start_va, end_va, start,
                                         end_va - start_va, event_callback,
                                         event_stream, printf_callback,
                                         printf_stream, options, 0);
}

extern "C" decltype(decode_instructions) own_decode_instructions
    __attribute__((alias("decode_instructions"), visibility("hidden")));

extern "C" YARVO_API const decode_instructions_virtual_ftype
    decode_func_virtual_address = &own_decode_instructions_virtual;
extern "C" YARVO_API const decode_instructions_ftype decode_func_address =
    &own_decode_instructions;

namespace {

// ---------------------------------------------------------------------------
// Callback defaults

void set_default_callbacks(decode_state *state) {
  if (state->print_fn == nullptr) {
    state->print_fn = c_library_fprintf();
    if (state->print_sink == nullptr) state->print_sink = stdout;
  } else if (state->print_fn == c_library_fprintf() &&
             state->print_sink == nullptr) {
    // fprintf itself cannot take a null stream; treat it as the default.
    state->print_sink = stdout;
  }

  if (state->event_fn == nullptr)
    state->event_fn = state->event_sink == nullptr ? null_event_callback
                                                   : xml_event_callback;
}

// ---------------------------------------------------------------------------
// Option string

// Cuts the string at every comma; each piece is handled before the next one is
// looked at, so a "help" piece writes its text at once.
void apply_option_string(decode_state *state, const char *options) {
  char *write_position = state->passed_options;
  const char *piece = options;
  for (;;) {
    const char *comma = strchr(piece, ',');
    const size_t length =
        comma != nullptr ? static_cast<size_t>(comma - piece) : strlen(piece);
    apply_option_piece(state, piece, length, &write_position);
    if (comma == nullptr) break;
    piece = comma + 1;
  }
  *write_position = '\0';
}

void apply_option_piece(decode_state *state, const char *piece, size_t length,
                        char **write_position) {
  static constexpr char help[] = "help";
  static constexpr char mach_prefix[] = "mach=";
  static constexpr char own_prefix[] = "yarvo-";
  constexpr size_t mach_length = sizeof mach_prefix - 1;
  constexpr size_t own_length = sizeof own_prefix - 1;

  if (length == sizeof help - 1 && memcmp(piece, help, length) == 0) {
    print_help(state, nullptr, nullptr);
  } else if (length >= mach_length &&
             memcmp(piece, mach_prefix, mach_length) == 0) {
    size_t name_length = length - mach_length;
    if (name_length > machine_option_capacity - 1)
      name_length = machine_option_capacity - 1;
    memcpy(state->machine_option, piece + mach_length, name_length);
    state->machine_option[name_length] = '\0';
  } else if (length > own_length && memcmp(piece, own_prefix, own_length) == 0) {
    // Reserved for the library's own use: dropped.
  } else {
    pass_option_piece(state, piece, length, write_position);
  }
}

// Appends a piece to the disassembler's option text, a comma before it once
// something has been written; the text never passes its last cell, which is
// kept for the terminator.
void pass_option_piece(decode_state *state, const char *piece, size_t length,
                       char **write_position) {
  char *const first = state->passed_options;
  char *const limit = state->passed_options + passed_options_capacity - 1;
  char *w = *write_position;
  if (w > first && w < limit) *w++ = ',';
  const size_t room = static_cast<size_t>(limit - w);
  if (length > room) length = room;
  memcpy(w, piece, length);
  *write_position = w + length;
}

// ---------------------------------------------------------------------------
// Disassembler set-up

void choose_machine(decode_state *state) {
  state->machine_name = state->machine_option;
  if (state->machine_option[0] == '\0')
    state->machine_name = YARVO_DEFAULT_MACHINE;
  const bfd_arch_info_type *info = bfd_scan_arch(state->machine_name);
  state->machine_info = info != nullptr ? info : &bfd_default_arch_struct;
}

// A bfd that describes no file, carrying only the architecture and the
// platform's big-endian byte order (the zero of bfd_endian).
void make_native_object(const bfd_arch_info_type *machine_info,
                        bfd *native_bfd, bfd_target *native_target) {
  memset(native_bfd, 0, sizeof *native_bfd);
  memset(native_target, 0, sizeof *native_target);
  native_bfd->xvec = native_target;
  native_bfd->arch_info = machine_info;
}

// The text printers are handed the decode state as their stream, so that the
// styled printer of libopcodes, which sees nothing but that stream, reaches
// the call's own text callback and text stream.
disassembler_ftype prepare_disassemble_info(decode_state *state,
                                            const bfd *native_bfd,
                                            bool has_option_string) {
  disassemble_info *info = &state->dis_info;
  init_disassemble_info(info, state, yarvo_print_text_func,
                        yarvo_print_styled_text_func);
  info->flavour = native_bfd->xvec->flavour;
  info->arch = bfd_get_arch(native_bfd);
  info->mach = bfd_get_mach(native_bfd);
  info->disassembler_options =
      has_option_string ? state->passed_options : nullptr;
  info->octets_per_byte = bfd_octets_per_byte(native_bfd, nullptr);
  info->skip_zeroes = 16;
  info->skip_zeroes_at_end = 7;
  info->disassembler_needs_relocs = false;
  switch (native_bfd->xvec->byteorder) {
    case BFD_ENDIAN_BIG:
      info->endian = info->display_endian = BFD_ENDIAN_BIG;
      break;
    case BFD_ENDIAN_LITTLE:
      info->endian = info->display_endian = BFD_ENDIAN_LITTLE;
      break;
    default:
      info->endian = BFD_ENDIAN_BIG;
      break;
  }
  disassemble_init_for_target(info);
  info->application_data = state;

  state->print_insn_fn =
      disassembler(bfd_get_arch(native_bfd),
                   native_bfd->xvec->byteorder == BFD_ENDIAN_BIG,
                   bfd_get_mach(native_bfd), const_cast<bfd *>(native_bfd));
  info->print_address_func = yarvo_print_address_func;
  info->read_memory_func = yarvo_read_memory_func;
  // libopcodes' own report prints the address in a shorter form.
  info->memory_error_func = yarvo_memory_error_func;
  return state->print_insn_fn;
}

// libopcodes' PowerPC set-up allocates its private record (the dialect) and,
// when that fails, leaves it null and goes on: the printer would then decode
// every word as data.
bool lost_private_record(const disassemble_info *info) {
  return (info->arch == bfd_arch_powerpc || info->arch == bfd_arch_rs6000) &&
         info->private_data == nullptr;
}

void complain_about_machine(decode_state *state) {
  if (state->machine_name == state->machine_option)
    print_help(state, "bad mach=%s", state->machine_option);
  else if (complained.load(std::memory_order_relaxed) == 0)
    print_help(state, "bad native mach=%s; please port yarvo to this platform",
               state->machine_name);
  fail_set_up(state);
}

void fail_set_up(decode_state *state) {
  complained.store(1, std::memory_order_relaxed);
  state->failed_flag = 1;
}

// libopcodes builds its PowerPC opcode index tables in the first set-up of a
// process, without a lock, and its test of whether they are built passes
// before all of them are.  They are built exactly once, before any set-up
// reads them: when the library is loaded, or by the first call when code runs
// ahead of that (a .preinit_array function, the constructor of a library the
// loader initialises first).  pthread_once, unlike a flag of our own, stays
// sound across fork().  The routine passes no option text, so libopcodes
// writes nothing; it calls no host code and has no cancellation point, so a
// call can wait only for the tables themselves, and after load for nothing.
pthread_once_t opcode_tables_once = PTHREAD_ONCE_INIT;

void build_opcode_tables() {
  disassemble_info info;
  init_disassemble_info(&info, nullptr, print_to_dev_null,
                        print_styled_to_dev_null);
  info.arch = bfd_arch_powerpc;
  info.mach = bfd_mach_ppc64;
  disassemble_init_for_target(&info);
  disassemble_free_target(&info);
}

void ensure_opcode_tables() {
  pthread_once(&opcode_tables_once, build_opcode_tables);
}

[[gnu::constructor]] void build_opcode_tables_at_load() {
  ensure_opcode_tables();
}

// ---------------------------------------------------------------------------
// Priming run

// One silent print call at address 0, so that whatever the disassembler
// stores in the record independently of the code (bytes per line) is in place
// for the block events.
void prime_disassembler(decode_state *state) {
  disassemble_info *info = &state->dis_info;
  const fprintf_ftype saved_text = info->fprintf_func;
  const fprintf_styled_ftype saved_styled_text = info->fprintf_styled_func;
  info->read_memory_func = read_zero_data_only;
  info->fprintf_func = print_to_dev_null;
  info->fprintf_styled_func = print_styled_to_dev_null;
  (void)state->print_insn_fn(0, info);
  info->read_memory_func = yarvo_read_memory_func;
  info->fprintf_func = saved_text;
  info->fprintf_styled_func = saved_styled_text;
}

// ---------------------------------------------------------------------------
// Block events and decode loop

void raise_block_events(decode_state *state) {
  state->event_fn(state->event_sink, "insns",
                  as_event_arg(state->start_address));
  state->event_fn(state->event_sink, "mach name='%s'",
                  const_cast<char *>(state->machine_info->printable_name));
  const int bytes_per_line = state->dis_info.bytes_per_line;
  if (bytes_per_line != 0)
    state->event_fn(
        state->event_sink, "format bytes-per-line='%p'/",
        reinterpret_cast<void *>(static_cast<intptr_t>(bytes_per_line)));
}

// The address just past an instruction.  One that reaches the top of the
// address space has no representable next address: it gives the highest
// address, which no end address exceeds, so decoding ends there instead of
// wrapping around to address 0.
uint64_t address_after(uint64_t address, int length) {
  const uint64_t size = static_cast<uint64_t>(length);
  return size > UINT64_MAX - address ? UINT64_MAX : address + size;
}

uint64_t decode_loop(decode_state *state, char *close_text) {
  uint64_t address = state->start_address;
  while (address < state->end_address && state->failed_flag == 0) {
    state->event_fn(state->event_sink, "insn", as_event_arg(address));
    clear_insn_facts(&state->dis_info);
    const int length = state->print_insn_fn(address, &state->dis_info);
    if (length <= 0) {
      state->failed_flag = 1;
      break;
    }
    address = address_after(address, length);
    state->event_fn(state->event_sink,
                    build_close_tag(&state->dis_info, close_text),
                    as_event_arg(address));
    if (state->newline_after_insn) state->print_fn(state->print_sink, "\n");
  }
  return address;
}

void clear_insn_facts(disassemble_info *info) {
  info->insn_info_valid = 0;
  info->branch_delay_insns = 0;
  info->data_size = 0;
  info->insn_type = dis_noninsn;
}

const char *insn_type_name(uint32_t type) {
  static const char *const names[] = {"noninsn", nullptr,  "branch",
                                      "condbranch", "jsr", "condjsr",
                                      "dref",    "dref2"};
  return type < sizeof names / sizeof names[0] ? names[type] : "unknown";
}

// "/insn" with the type, data size and delay slots the disassembler reported,
// each only where it applies; the values are written out, so the text holds
// no conversion.
const char *build_close_tag(const disassemble_info *info, char *buffer) {
  static const char plain[] = "/insn";
  if (info->insn_info_valid == 0) return plain;
  // Read as a plain 32-bit number: a disassembler may store any value there,
  // and loading one outside the enumeration as the enum is undefined.
  uint32_t type;
  static_assert(sizeof type == sizeof info->insn_type);
  memcpy(&type, &info->insn_type, sizeof type);
  const unsigned data_size = static_cast<unsigned char>(info->data_size);
  const unsigned delay = static_cast<unsigned char>(info->branch_delay_insns);
  if (type == dis_nonbranch && data_size == 0 && delay == 0) return plain;

  memcpy(buffer, plain, sizeof plain);
  if (type != dis_nonbranch)
    sprintf(buffer + strlen(buffer), " type='%s'", insn_type_name(type));
  if (data_size != 0)
    sprintf(buffer + strlen(buffer), " dsize='%d'", static_cast<int>(data_size));
  if (delay != 0)
    sprintf(buffer + strlen(buffer), " delay='%d'", static_cast<int>(delay));
  return buffer;
}

// ---------------------------------------------------------------------------
// Default event writers

void *null_event_callback(void *, const char *, void *) { return nullptr; }

// Renders an event as an XML element with the prefix "dis:".  Event texts are
// the library's own constants and closing texts, so they are safe as formats.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void *xml_event_callback(void *stream, const char *event, void *arg) {
  FILE *out = static_cast<FILE *>(stream);
  if (event[0] != '/') {
    fwrite("<dis:", 1, 5, out);
    fprintf(out, event, arg);
    fputc('>', out);
    return nullptr;
  }
  const char *name = event + 1;
  const char *blank = strchr(name, ' ');
  if (blank == nullptr) {
    fprintf(out, "</dis:%s>", name);
    return nullptr;
  }
  const int name_length = static_cast<int>(blank - name);
  fprintf(out, "<dis:%.*s_done", name_length, name);
  fprintf(out, blank, arg);
  fprintf(out, "/></dis:%.*s>", name_length, name);
  return nullptr;
}
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------
// Text forwarding
//
// libopcodes writes its text in small printf-style pieces ("%s" with a
// mnemonic, "r%ld" with a register number, "%*s" with a separator).  Each
// piece is handed on to the host's callback with its own format and
// arguments, as they came; a format with more than one conversion is handed
// on one conversion at a time, the literal text between them as "%.*s".

enum class arg_kind : unsigned char {
  none,       // "%%", "%m"
  int_,       // d i o u x X c, and hh/h variants
  long_,      // l
  long_long,  // ll q L(on integers)
  intmax,     // j
  size,       // z Z
  ptrdiff,    // t
  double_,    // e f g a
  long_double,
  pointer,    // s p
  store,      // n: never forwarded
  invalid,
};

struct conversion {
  const char *end;  // one past the conversion character
  int stars;        // '*' width and precision arguments before the value
  arg_kind kind;
};

arg_kind integer_kind(const char *length_modifier, size_t length) {
  if (length == 0) return arg_kind::int_;
  switch (length_modifier[0]) {
    case 'h': return arg_kind::int_;
    case 'l': return length == 2 ? arg_kind::long_long : arg_kind::long_;
    case 'q': case 'L': return arg_kind::long_long;
    case 'j': return arg_kind::intmax;
    case 'z': case 'Z': return arg_kind::size;
    case 't': return arg_kind::ptrdiff;
    default: return arg_kind::invalid;
  }
}

// Parses the conversion that starts at the '%' at `p`.
conversion scan_conversion(const char *p) {
  conversion c{p + 1, 0, arg_kind::invalid};
  const char *q = p + 1;
  if (*q == '%') return {q + 1, 0, arg_kind::none};
  while (*q != '\0' && strchr("-+ #0'I", *q) != nullptr) ++q;
  if (*q == '*') { ++c.stars; ++q; }
  while (*q >= '0' && *q <= '9') ++q;
  if (*q == '.') {
    ++q;
    if (*q == '*') { ++c.stars; ++q; }
    while (*q >= '0' && *q <= '9') ++q;
  }
  const char *modifier = q;
  while (*q != '\0' && strchr("hlqLjzZt", *q) != nullptr) ++q;
  const size_t modifier_length = static_cast<size_t>(q - modifier);
  if (*q == '\0') return c;
  c.end = q + 1;
  switch (*q) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
      c.kind = integer_kind(modifier, modifier_length);
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a':
    case 'A':
      c.kind = modifier_length == 1 && modifier[0] == 'L' ? arg_kind::long_double
                                                          : arg_kind::double_;
      break;
    case 's': case 'p': c.kind = arg_kind::pointer; break;
    case 'n': c.kind = arg_kind::store; break;
    case 'm': c.kind = arg_kind::none; break;
    default: c.kind = arg_kind::invalid; break;
  }
  return c;
}

// Consumes a conversion's arguments without writing anything.
void discard_conversion(const conversion &c, va_list *args) {
  for (int i = 0; i < c.stars; ++i) (void)va_arg(*args, int);
  switch (c.kind) {
    case arg_kind::int_: (void)va_arg(*args, int); break;
    case arg_kind::long_: (void)va_arg(*args, long); break;
    case arg_kind::long_long: (void)va_arg(*args, long long); break;
    case arg_kind::intmax: (void)va_arg(*args, intmax_t); break;
    case arg_kind::size: (void)va_arg(*args, size_t); break;
    case arg_kind::ptrdiff: (void)va_arg(*args, ptrdiff_t); break;
    case arg_kind::double_: (void)va_arg(*args, double); break;
    case arg_kind::long_double: (void)va_arg(*args, long double); break;
    case arg_kind::pointer: case arg_kind::store: (void)va_arg(*args, void *);
      break;
    case arg_kind::none: case arg_kind::invalid: break;
  }
}

template <typename T>
void forward_value(const decode_state *state, const char *format, int stars,
                   const int *star_values, T value) {
  switch (stars) {
    case 0: state->print_fn(state->print_sink, format, value); break;
    case 1: state->print_fn(state->print_sink, format, star_values[0], value);
      break;
    default:
      state->print_fn(state->print_sink, format, star_values[0],
                      star_values[1], value);
      break;
  }
}

// Takes the conversion's arguments from `args` and calls the host with
// `format`, which holds that one conversion.
void forward_conversion(const decode_state *state, const char *format,
                        const conversion &c, va_list *args) {
  int star_values[2] = {0, 0};
  for (int i = 0; i < c.stars; ++i) star_values[i] = va_arg(*args, int);
  switch (c.kind) {
    case arg_kind::none: state->print_fn(state->print_sink, format); break;
    case arg_kind::int_:
      forward_value(state, format, c.stars, star_values, va_arg(*args, int));
      break;
    case arg_kind::long_:
      forward_value(state, format, c.stars, star_values, va_arg(*args, long));
      break;
    case arg_kind::long_long:
      forward_value(state, format, c.stars, star_values,
                    va_arg(*args, long long));
      break;
    case arg_kind::intmax:
      forward_value(state, format, c.stars, star_values,
                    va_arg(*args, intmax_t));
      break;
    case arg_kind::size:
      forward_value(state, format, c.stars, star_values, va_arg(*args, size_t));
      break;
    case arg_kind::ptrdiff:
      forward_value(state, format, c.stars, star_values,
                    va_arg(*args, ptrdiff_t));
      break;
    case arg_kind::double_:
      forward_value(state, format, c.stars, star_values, va_arg(*args, double));
      break;
    case arg_kind::long_double:
      forward_value(state, format, c.stars, star_values,
                    va_arg(*args, long double));
      break;
    case arg_kind::pointer:
      forward_value(state, format, c.stars, star_values,
                    va_arg(*args, void *));
      break;
    case arg_kind::store:
    case arg_kind::invalid:
      discard_conversion(c, args);
      break;
  }
}

void forward_literal(const decode_state *state, const char *text,
                     size_t length) {
  if (length != 0)
    state->print_fn(state->print_sink, "%.*s", static_cast<int>(length), text);
}

// A format with several conversions, one host call per conversion.
void forward_in_pieces(const decode_state *state, const char *format,
                       va_list *args) {
  const char *literal = format;
  const char *p = format;
  while ((p = strchr(p, '%')) != nullptr) {
    forward_literal(state, literal, static_cast<size_t>(p - literal));
    const conversion c = scan_conversion(p);
    char spec[64];
    const size_t spec_length = static_cast<size_t>(c.end - p);
    if (c.kind == arg_kind::invalid || spec_length >= sizeof spec) {
      // Not a conversion this forwarder knows: its text stands as it is.
      forward_literal(state, p, spec_length);
      discard_conversion(c, args);
    } else {
      memcpy(spec, p, spec_length);
      spec[spec_length] = '\0';
      forward_conversion(state, spec, c, args);
    }
    literal = p = c.end;
  }
  forward_literal(state, literal, strlen(literal));
}

// libopcodes' PowerPC printer ends nearly every text in its one conversion,
// one of "%s", "%*s", "%d", "%x", "%ld" and "%lx" ("%" PRId64, "%" PRIx64):
// such a text goes to the host at once, with no scan of its conversion.
// `p` is the text's first '%'; false for a text of any other shape.
[[gnu::always_inline]] inline bool forward_common_text(
    const decode_state *state, const char *format, const char *p,
    va_list *args) {
  const decode_print_fn print = state->print_fn;
  void *const sink = state->print_sink;
  switch (p[1]) {
    case 's':
      if (p[2] != '\0') return false;
      print(sink, format, va_arg(*args, const char *));
      return true;
    case 'l':
      if ((p[2] != 'd' && p[2] != 'x') || p[3] != '\0') return false;
      print(sink, format, va_arg(*args, long));
      return true;
    case 'd':
    case 'x':
      if (p[2] != '\0') return false;
      print(sink, format, va_arg(*args, int));
      return true;
    case '*': {
      if (p[2] != 's' || p[3] != '\0') return false;
      const int width = va_arg(*args, int);
      print(sink, format, width, va_arg(*args, const char *));
      return true;
    }
    default:
      return false;
  }
}

// Any other text with a conversion, `first` being its first '%'.  Out of
// line, so that the printers' common road saves no registers.
[[gnu::noinline]] void forward_other_text(const decode_state *state,
                                          const char *format,
                                          const char *first, va_list *args) {
  const conversion c = scan_conversion(first);
  if (c.kind != arg_kind::invalid && c.kind != arg_kind::store &&
      strchr(c.end, '%') == nullptr) {
    forward_conversion(state, format, c, args);
    return;
  }
  forward_in_pieces(state, format, args);
}

// The texts are a few characters long: a plain loop finds the first '%'
// sooner than strchr.
[[gnu::always_inline]] inline void forward_text(const decode_state *state,
                                              const char *format,
                                              va_list *args) {
  const char *first = format;
  while (*first != '%') {
    if (*first == '\0') {
      state->print_fn(state->print_sink, format);
      return;
    }
    ++first;
  }
  if (!forward_common_text(state, format, first, args))
    forward_other_text(state, format, first, args);
}

const decode_state *state_of_stream(void *stream) {
  return static_cast<const decode_state *>(stream);
}

// 16 lower-case hexadecimal digits with leading zeros, as libopcodes printed
// addresses.
void format_address_digits(uint64_t address, char (&digits)[17]) {
  static const char hex[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    digits[i] = hex[address & 0xf];
    address >>= 4;
  }
  digits[16] = '\0';
}

// ---------------------------------------------------------------------------
// Callbacks handed to the disassembler

// Serves a read only when it lies wholly inside the host's buffer.
int yarvo_read_memory_func(bfd_vma address, bfd_byte *destination,
                           unsigned int length, disassemble_info *info) {
  const auto *state = static_cast<const decode_state *>(info->application_data);
  if (address < state->start_address) return EIO;
  const uint64_t offset = address - state->start_address;
  if (offset > state->code_length) return EIO;
  if (static_cast<uint64_t>(length) > state->code_length - offset) return EIO;
  // Nearly every read is one instruction word: a copy of known size is
  // inlined, the rest goes to memcpy.
  if (length == 4)
    memcpy(destination, state->code_buffer + offset, 4);
  else
    memcpy(destination, state->code_buffer + offset, length);
  return 0;
}

// Offers the address to the host; prints it only when the host declines.
void yarvo_print_address_func(bfd_vma address, disassemble_info *info) {
  const auto *state = static_cast<const decode_state *>(info->application_data);
  if (state->event_fn(state->event_sink, "addr/", as_event_arg(address)) !=
      nullptr)
    return;
  char digits[17];
  format_address_digits(address, digits);
  info->fprintf_func(info->stream, "0x%s", digits);
}

void yarvo_memory_error_func(int status, bfd_vma address,
                             disassemble_info *info) {
  if (status != EIO) {
    perror_memory(status, address, info);
    return;
  }
  char digits[17];
  format_address_digits(address, digits);
  info->fprintf_func(info->stream, "Address 0x%s is out of bounds.\n", digits);
}

int yarvo_print_text_func(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  forward_text(state_of_stream(stream), format, &args);
  va_end(args);
  return 0;
}

int yarvo_print_styled_text_func(void *stream, enum disassembler_style,
                                 const char *format, ...) {
  va_list args;
  va_start(args, format);
  forward_text(state_of_stream(stream), format, &args);
  va_end(args);
  return 0;
}

int read_zero_data_only(bfd_vma, bfd_byte *destination, unsigned int length,
                        disassemble_info *) {
  memset(destination, 0, length);
  return 0;
}

int print_to_dev_null(void *, const char *, ...) { return 0; }

int print_styled_to_dev_null(void *, enum disassembler_style, const char *,
                             ...) {
  return 0;
}

// ---------------------------------------------------------------------------
// Help text

// The message line, when there is one, goes in three pieces; the
// disassembler's option list is written by libopcodes to a C stream: the text
// stream when the text callback is fprintf itself, standard error otherwise.
void print_help(const decode_state *state, const char *message,
                const char *argument) {
  const decode_print_fn print = state->print_fn;
  void *const sink = state->print_sink;
  if (message != nullptr) {
    print(sink, "yarvo: ");
    print(sink, message, argument);
    print(sink, "\n");
  }
  print(sink, "yarvo output options:\n");
  disassembler_usage(print == c_library_fprintf() ? static_cast<FILE *>(sink)
                                                : stderr);
  print(sink, "  mach=<arch>   select disassembly mode\n");
  print(sink, "  help          print this message\n");
}

}  // namespace
