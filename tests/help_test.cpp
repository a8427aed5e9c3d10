// Help text, complaints and the option string, through the public entry
// points.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

// Passes option strings to the decoder and checks the help text, the complaint about an unknown
// machine and the options' effect on the decoded text. Several tests compare the format strings
// the recorder logged before the first event; two look at positions in captured output instead,
// because the option list does not pass through a host's own callback. Standard error is captured
// around calls that may write the list or a warning there.
constexpr uint64_t base = 0x10000000;
// The second word has two spellings, mr r3,r31 and the raw or r3,r31,r31, so its text shows
// whether an option took effect.
const std::vector<unsigned char> code = words({0x7c0802a6, 0x7fe3fb78});


// A complaint is three text calls followed by the three help pieces, six formats in all.
std::vector<std::string> complaint(const char *format) {
  std::vector<std::string> all = {"yarvo: ", format, "\n"};
  all.insert(all.end(), help_formats.begin(), help_formats.end());
  return all;
}

// Records each text call and echoes it to standard error, so that the order
// against the option list, which goes to standard error, shows.
int record_and_echo(void *stream, const char *format, ...) {
  va_list args, copy;
  va_start(args, format);
  // vfprintf uses up the list it is given, so the echo works on a copy and args stays whole for
  // the recorder.
  va_copy(copy, args);
  vfprintf(stderr, format, copy);
  va_end(copy);
  const int n = record_text_into(static_cast<recorder *>(stream), stream,
                                 format, args);
  va_end(args);
  return n;
}

TEST(HelpText, AloneThroughAHostCallback) {
  recorder r;
  fd_capture err(2);
  decode_instructions_virtual(base, base + 8, code.data(), code.size(),
                              record_event, &r, record_and_echo, &r, "help", 0);
  EXPECT_EQ(r.formats_before_first_event(), help_formats);
  const std::string echoed = err.contents();
  EXPECT_EQ(echoed.find(help_formats[0]), 0u);
  const size_t list = echoed.find(option_list);
  // The heading is 22 characters long, so this needs the list at index 22 or later, past the
  // heading.
  EXPECT_LT(help_formats[0].size() - 1, list);
  EXPECT_LT(list, echoed.find(help_formats[1]));
  EXPECT_LT(echoed.find(help_formats[1]), echoed.find(help_formats[2]));
  EXPECT_EQ(r.instruction_texts().size(), 2u);  // decoding goes on
}

// With fprintf itself as the callback the option list follows text.file instead of standard error,
// so one string holds the whole order. The empty range adds no instruction text.
TEST(HelpText, WithFprintfEverythingInOrderOnTheStream) {
  captured_file text;
  fd_capture err(2);
  recorder r;
  decode_instructions_virtual(base, base, code.data(), code.size(),
                              record_event, &r,
                              reinterpret_cast<decode_print_fn>(&fprintf),
                              text.file, "mach=nosuch", 0);
  const std::string all = text.contents();
  EXPECT_EQ(all.find("yarvo: bad mach=nosuch\nyarvo output options:\n"), 0u);
  const size_t list = all.find(option_list);
  EXPECT_NE(list, std::string::npos);
  EXPECT_LT(list, all.find(help_formats[1]));
  EXPECT_LT(all.find(help_formats[1]), all.find(help_formats[2]));
  EXPECT_EQ(err.contents().find(option_list), std::string::npos);
}

TEST(Complaints, BadMachineOnEveryCall) {
  // The second round shows that the complaint is not a once-only message.
  for (int call = 0; call < 2; ++call) {
    recorder r;
    fd_capture err(2);
    const uint64_t stop = decode(r, base, base + 8, code, "mach=nosuch");
    // No instruction is decoded for an unknown machine, so the returned address is the start.
    EXPECT_EQ(stop, base);
    EXPECT_EQ(r.formats_before_first_event(), complaint("bad mach=%s"));
    EXPECT_EQ(r.log[1].formatted, "bad mach=nosuch");
    const std::vector<std::string> events = {"insns", "mach name='%s'", "/insns"};
    EXPECT_EQ(r.events(), events);
  }
}

// Help is printed twice here: three pieces for the help option, then the six of the complaint.
TEST(Complaints, HelpPiecesComeFirstWhereverTheyStand) {
  for (const char *options : {"help,mach=nosuch", "mach=nosuch,help"}) {
    recorder r;
    fd_capture err(2);
    decode(r, base, base + 8, code, options);
    std::vector<std::string> expected = help_formats;
    const auto tail = complaint("bad mach=%s");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(r.formats_before_first_event(), expected) << options;
  }
}

TEST(Complaints, MachineNameIsAnArgumentNeverAFormat) {
  struct name_case {
    std::string options;
    std::string shown;
  };
  // Longer than the 63 characters of a name that are shown: of 70 x's the last 7 are dropped.
  const std::string seventy(70, 'x');
  for (const name_case &c : {
           name_case{"mach=%s%n%p%d", "bad mach=%s%n%p%d"},
           name_case{"mach=" + seventy, "bad mach=" + seventy.substr(0, 63)},
           name_case{"mach=powerpc:750 ", "bad mach=powerpc:750 "},
       }) {
    recorder r;
    fd_capture err(2);
    decode(r, base, base + 8, code, c.options.c_str());
    ASSERT_GE(r.log.size(), 2u);
    // The recorded format keeps its %s, so percent signs in the name arrive only as argument text.
    EXPECT_EQ(r.log[1].name, "bad mach=%s");
    EXPECT_EQ(r.log[1].formatted, c.shown);
  }
}

TEST(Complaints, FailingTextCallbackStillGetsEveryCall) {
  struct host {
    static int refuse(void *stream, const char *format, ...) {
      va_list args;
      va_start(args, format);
      record_text_into(static_cast<recorder *>(stream), stream, format, args);
      va_end(args);
      return -1;
    }
  };
  recorder r;
  fd_capture err(2);
  decode_instructions_virtual(base, base + 8, code.data(), code.size(),
                              record_event, &r, host::refuse, &r,
                              "help,mach=nosuch", 0);
  // Three help pieces plus six for the complaint, though each call returned -1.
  EXPECT_EQ(r.formats_before_first_event().size(), 9u);
}

// The pieces left for the disassembler are joined with commas; empty pieces
// ahead of the first one written leave nothing, and the disassembler warns
// once of every piece of the joined text it does not know.
size_t warnings_in(const std::string &err) {
  static const std::string warning = "ignoring unknown -M";
  size_t n = 0;
  for (size_t at = err.find(warning); at != std::string::npos;
       at = err.find(warning, at + warning.size()))
    ++n;
  return n;
}

TEST(Options, ReachTheDisassembler) {
  struct option_case {
    const char *options;
    std::string second_text;  // of mr r3,r31
    size_t warnings;
  };
  for (const option_case &c : {
           option_case{nullptr, "mr      r3,r31", 0},
           option_case{"raw", "or      r3,r31,r31", 0},
           option_case{"power7,raw", "or      r3,r31,r31", 0},
           option_case{"yarvo-raw,raw", "or      r3,r31,r31", 0},
           option_case{"", "mr      r3,r31", 1},
           option_case{"help,mach=", "mr      r3,r31", 1},
           option_case{"yarvo-", "mr      r3,r31", 1},
           option_case{"HELP", "mr      r3,r31", 1},
           option_case{"help ", "mr      r3,r31", 1},
           option_case{"nosuchoption", "mr      r3,r31", 1},
           option_case{"nosuchoption,raw,other", "or      r3,r31,r31", 2},
           // Nothing or an empty piece left for the disassembler.
           option_case{"mach=powerpc:750", "mr      r3,r31", 1},
           option_case{"help", "mr      r3,r31", 1},
           option_case{"yarvo-x", "mr      r3,r31", 1},
           option_case{"help,mach=rs6000:6000", "mr      r3,r31", 1},
           option_case{",", "mr      r3,r31", 1},
           option_case{"yarvo-x,,", "mr      r3,r31", 1},
           option_case{"power10,", "mr      r3,r31", 1},
           option_case{"power10,,vsx", "mr      r3,r31", 1},
           option_case{"power10,,vsx,", "mr      r3,r31", 2},
           // Empty pieces ahead of the first piece written vanish.
           option_case{",power10", "mr      r3,r31", 0},
           option_case{",,vsx", "mr      r3,r31", 0},
           option_case{",,raw", "or      r3,r31,r31", 0},
           option_case{"mach=powerpc:750,,power10", "mr      r3,r31", 0},
           option_case{"help,,power10", "mr      r3,r31", 0},
           option_case{"power10", "mr      r3,r31", 0},
           option_case{"e500,64", "mr      r3,r31", 0},
       }) {
    recorder r;
    fd_capture err(2);
    decode(r, base, base + 8, code, c.options);
    const auto texts = r.instruction_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], c.second_text) << (c.options ? c.options : "(null)");
    EXPECT_EQ(warnings_in(err.contents()), c.warnings)
        << (c.options ? c.options : "(null)");
  }
}

// Beside the streams a call is given, only a warning (stdout flushed, then
// stderr) and a help text with a text callback other than fprintf (its option
// list on stderr) reach the standard streams.
TEST(Options, OnlyWarningsAndHelpTextsTouchTheStandardStreams) {
  struct stdio_case {
    const char *options;
    bool text_through_fprintf;
    bool flushes_stdout;
    bool writes_stderr;
  };
  for (const stdio_case &c : {
           stdio_case{nullptr, false, false, false},
           stdio_case{"power10", false, false, false},
           stdio_case{"e500,64", false, false, false},
           stdio_case{"", false, true, true},
           stdio_case{"power10,", false, true, true},
           stdio_case{"mach=powerpc:750", false, true, true},
           stdio_case{"help", false, true, true},
           stdio_case{"help,power10", false, false, true},
           stdio_case{"help,power10", true, false, false},
           stdio_case{"mach=nosuch", false, false, true},
           stdio_case{"mach=nosuch,nosuchoption", false, false, true},
           stdio_case{"mach=nosuch", true, false, false},
       }) {
    const char *shown = c.options != nullptr ? c.options : "(null)";
    fd_capture err(2);
    captured_file text;
    recorder r;
    stdout_standin out(_IOFBF);
    fputs("a line the host has not flushed yet\n", stdout);
    if (c.text_through_fprintf)
      decode_instructions_virtual(base, base + 8, code.data(), code.size(),
                                  record_event, &r,
                                  reinterpret_cast<decode_print_fn>(&fprintf),
                                  text.file, c.options, 0);
    else
      decode(r, base, base + 8, code, c.options);
    const int writes = out.writes;
    out.restore();
    EXPECT_EQ(writes != 0, c.flushes_stdout) << shown;
    EXPECT_EQ(err.contents().empty(), !c.writes_stderr) << shown;
  }
}

TEST(Options, VleWithoutASectionDecodesAsObjdumpDoesOnRawBytes) {
  // se_blr twice, then mflr r0: without an ELF section flagged VLE the
  // dialect stays off, and the first word is a data word.
  const auto vle = words({0x00040004, 0x7c0802a6});
  // The machine name and the bare dialect option must give the same result, one text per four-byte
  // word.
  for (const char *options : {"mach=powerpc:vle", "vle"}) {
    recorder r;
    decode(r, base, base + 8, vle, options);
    const std::vector<std::string> texts = {".long 0x40004", "mflr    r0"};
    EXPECT_EQ(r.instruction_texts(), texts) << options;
  }
}

}  // namespace
