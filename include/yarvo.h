/*
 * yarvo - PowerPC machine code to assembly text, for a host process.
 *
 * A host hands the library a block of 64-bit big-endian PowerPC code and a
 * virtual address range; the library decodes one instruction after another
 * with GNU libopcodes' PowerPC disassembler and reports
 *
 *   - the structure of what it decodes through an event callback, and
 *   - the instruction text through a printf-style text callback.
 *
 * Every call is complete in itself: there is no initialisation and no release
 * call, all per-call state lives on the caller's stack, and every callback runs
 * synchronously on the calling thread before the entry point returns.
 *
 * Events
 * ------
 * The event callback receives the host's event stream, an event text and one
 * pointer-sized argument.  A text that is a plain name opens an element, a
 * name ending in "/" stands alone, and "/" followed by a name closes one.  A
 * "%s" or "%p" in an opening or standalone text is a printf conversion for
 * the argument; closing texts carry their attributes already written out.
 *
 *   "insns"                        block opens; argument: start address
 *   "mach name='%s'"               printable machine name (never closed)
 *   "format bytes-per-line='%p'/"  bytes-per-line hint, only when non-zero
 *   "insn"                         instruction opens; argument: its address
 *   "addr/"                        an address the disassembler prints;
 *                                  return non-null when you printed it
 *                                  yourself, null to get "0x" and 16 digits
 *   "/insn[ type='..'][ dsize='..'][ delay='..']"
 *                                  instruction closes; argument: next address
 *   "/insns"                       block closes, only when the call failed;
 *                                  argument: stop address
 *
 * Only the result of "addr/" is used.  A closing text is valid only until the
 * event callback returns.
 *
 * An instruction whose first four bytes do not all lie in the buffer gets its
 * "insn", then the text "Address 0x%s is out of bounds.\n" (its address in 16
 * hexadecimal digits), then "/insns": no "/insn" and no newline for it.  In
 * XML that leaves an open <dis:insn> followed by </dis:insns>.
 *
 * Defaults
 * --------
 * A null text callback means the C library's fprintf on the text stream, or on
 * stdout when that stream is null too.  A null event callback means XML
 * elements with the prefix "dis:" written on the event stream (a FILE *), or
 * no events at all when that stream is null too.  A callback that is given is
 * called with whatever stream came with it, null included, except the C
 * library's fprintf itself: given with a null text stream, it writes on
 * stdout, as the default does.
 *
 * Options
 * -------
 * A comma-separated list.  "help" writes the help text at once; "mach=NAME"
 * selects a libbfd machine such as powerpc:750 or rs6000:6000 (at most 63
 * characters are kept; the last such piece wins); pieces longer than
 * "yarvo-" that begin with it are ignored; everything else goes to the PowerPC
 * disassembler (power10, vsx, altivec, 32, 64, ...), joined into at most 255
 * characters.  A machine without a disassembler is reported through the text
 * callback, the call sends "/insns" and returns the start address.
 *
 * Whenever `options` is non-null the disassembler of a powerpc or rs6000
 * machine receives that joined text, even when nothing is left of it, and
 * warns "ignoring unknown -M... option" on standard error (flushing stdout
 * first) once for each piece of it that it does not know.  Empty pieces ahead
 * of the first piece joined leave nothing in that text; later ones, inner or
 * trailing, stay in it as pieces the disassembler does not know, and so does
 * a joined text with nothing in it.  So the empty string warns, and so do a
 * string made only of the library's own pieces ("mach=powerpc:750", "help",
 * "yarvo-x", "help,mach=rs6000:6000"), "," and the empty pieces of
 * "power10," and "power10,,vsx".  A null `options`, pieces that the
 * disassembler knows ("power10", "e500,64") and leading empty pieces
 * (",power10", ",,vsx", "mach=powerpc:750,,power10", "help,,power10") draw
 * no warning.
 *
 * Result
 * ------
 * The address of the first byte not decoded: the first instruction boundary at
 * or beyond the end address, the address of the instruction at which the
 * disassembler stopped (for instance because its bytes lie outside the
 * buffer), or the start address after a failed set-up: a machine without a
 * disassembler, or a set-up that could not allocate libopcodes' small record
 * (a "help" piece's text, written before the set-up, still comes first, with
 * libopcodes' option list; the call then writes no instruction text and sends
 * "/insns").  An instruction that reaches the top of the address space ends
 * the decoding: its closing event and the result give 0xffffffffffffffff, and
 * nothing wraps to address 0.
 *
 * Threads
 * -------
 * Calls may run on any number of threads at once, and a callback may itself
 * call the library; each call's text, events and result are the same as when
 * it runs alone.  That holds from the process's first call, even one made
 * before the library's initialisation (from a .preinit_array function, or
 * from the constructor of a library that the loader initialises first).
 * libopcodes' warnings and option list (see Options and the help text) go to
 * stderr in several writes, which those of calls on other threads may
 * interleave.  libopcodes' shared opcode tables are built exactly once: when
 * the library is loaded, or by the first call that comes before then, and
 * calls that come meanwhile wait for them.  After that the library takes no
 * lock and never waits for another call.
 *
 * Beside the streams the call writes its text and events to (stdout, when
 * the text goes there by default), a call touches the C library's standard
 * streams of its own accord only when
 *   - it draws libopcodes' warning (see Options): it flushes stdout, then
 *     writes to stderr;
 *   - it writes the help text (a "help" piece, or the report of a machine
 *     without a disassembler) with a text callback other than fprintf:
 *     libopcodes' option list goes to stderr.
 * Only such calls wait for those streams' locks, and only such calls may not
 * be made from inside those streams' own write functions (a warning drawn
 * there flushes stdout again, which calls its write function again, without
 * end).  Any other call, once the library is initialised, returns whatever
 * the host holds or does around it: a stream's lock (flockfile), stdout's
 * included; a stream whose write function calls the library, stdout
 * included; a child of fork() made while another thread was inside a call; a
 * thread cancelled inside a call.  A call cancelled part-way loses the few
 * dozen bytes libopcodes allocated for it.
 */
#ifndef YARVO_H
#define YARVO_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define YARVO_API __attribute__((visibility("default")))
#else
#define YARVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event callback: (event stream, event text, argument) -> null when declined. */
typedef void *(*decode_event_fn)(void *stream, const char *event, void *arg);

/* Text callback, printf-style; fprintf has this shape.  Its result is unused. */
typedef int (*decode_print_fn)(void *stream, const char *format, ...);

/*
 * Decode the code for the virtual addresses [start_va, end_va).  Byte i of
 * `buffer` holds the code byte of address start_va + i; only the `length`
 * bytes at `buffer` are ever read, whatever the range.  A non-zero `newline`
 * writes "\n" through the text callback after each instruction.  `options`
 * may be null (no option text reaches the disassembler at all).
 */
YARVO_API uint64_t decode_instructions_virtual(
    uint64_t start_va, uint64_t end_va, const unsigned char *buffer,
    uint64_t length, decode_event_fn event_callback, void *event_stream,
    decode_print_fn printf_callback, void *printf_stream, const char *options,
    int newline);

/*
 * The older form: decodes the code in place, at its own addresses, with no
 * newlines.  Same as decode_instructions_virtual(start, end, start,
 * end - start, ..., options, 0).
 */
YARVO_API uint64_t decode_instructions(
    const unsigned char *start, const unsigned char *end,
    decode_event_fn event_callback, void *event_stream,
    decode_print_fn printf_callback, void *printf_stream, const char *options);

typedef uint64_t (*decode_instructions_virtual_ftype)(
    uint64_t, uint64_t, const unsigned char *, uint64_t, decode_event_fn,
    void *, decode_print_fn, void *, const char *, int);
typedef uint64_t (*decode_instructions_ftype)(
    const unsigned char *, const unsigned char *, decode_event_fn, void *,
    decode_print_fn, void *, const char *);

/*
 * The two entry points, for hosts that look the library up by data symbol.
 * They hold this library's own functions, and the older form calls this
 * library's own newer form, even when another definition of these names
 * comes first in the process's global scope (another plugin with this
 * interface loaded RTLD_GLOBAL before it, or a host that exports
 * decode_instructions_virtual itself).
 */
YARVO_API extern const decode_instructions_virtual_ftype
    decode_func_virtual_address;
YARVO_API extern const decode_instructions_ftype decode_func_address;

#ifdef __cplusplus
}
#endif

#endif /* YARVO_H */
