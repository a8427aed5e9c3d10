// The library's internal steps, on a build of the same source: the closing
// instruction text, the option string, the reader's bounds, the XML writer,
// the text forwarding, the set-up's record and the priming run.
#include "../src/yarvo.cpp"

#include <gtest/gtest.h>

#include <string>

#include "recording_host.h"

using namespace yarvo_test;

namespace {

// A zero-filled decode state whose callbacks record into `r`.
void record_into(decode_state *state, recorder *r) {
  // The memset has to come first, since it would wipe the four callback fields set after it. It
  // also leaves both option buffers as empty strings.
  memset(state, 0, sizeof *state);
  state->event_fn = record_event;
  state->event_sink = r;
  state->print_fn = record_text;
  state->print_sink = r;
}

// The type is a raw 32-bit number so that rows can hold values no enumerator has.
struct close_case {
  int valid;
  uint32_t type;
  unsigned data_size;
  unsigned delay;
  const char *text;
};

// Attributes come in the order type, dsize, delay, and a zero size or delay is left out: type 9
// with size 4 and delay 1 gives "/insn type='unknown' dsize='4' delay='1'". A dis_nonbranch gets
// no type attribute, and without the valid flag the other facts are ignored even when set.
TEST(CloseTag, EveryCombinationOfTheFacts) {
  const close_case cases[] = {
      {0, dis_branch, 8, 2, "/insn"},
      {0, 0xffffffffu, 255, 255, "/insn"},
      {1, dis_nonbranch, 0, 0, "/insn"},
      {1, dis_noninsn, 0, 0, "/insn type='noninsn'"},
      {1, dis_nonbranch, 8, 0, "/insn dsize='8'"},
      {1, dis_nonbranch, 0, 2, "/insn delay='2'"},
      {1, dis_branch, 0, 1, "/insn type='branch' delay='1'"},
      {1, dis_condbranch, 0, 0, "/insn type='condbranch'"},
      {1, dis_jsr, 4, 0, "/insn type='jsr' dsize='4'"},
      {1, dis_condjsr, 0, 0, "/insn type='condjsr'"},
      {1, dis_dref, 8, 0, "/insn type='dref' dsize='8'"},
      {1, dis_dref2, 0, 0, "/insn type='dref2'"},
      {1, 8, 0, 0, "/insn type='unknown'"},
      {1, 9, 4, 1, "/insn type='unknown' dsize='4' delay='1'"},
      {1, 0x80000000u, 0, 0, "/insn type='unknown'"},
      {1, 0xffffffffu, 0, 3, "/insn type='unknown' delay='3'"},
      {1, dis_nonbranch, 255, 0, "/insn dsize='255'"},
      {0x80, dis_condbranch, 255, 255,
       "/insn type='condbranch' dsize='255' delay='255'"},
  };
  for (const close_case &c : cases) {
    disassemble_info info;
    memset(&info, 0, sizeof info);
    // The last row stores 0x80, which is negative where plain char is signed; it must still count
    // as valid, so any non-zero flag will do.
    info.insn_info_valid = static_cast<char>(c.valid);
    memcpy(&info.insn_type, &c.type, sizeof c.type);
    // A size of 255 becomes -1 where plain char is signed, so the row expecting dsize='255' passes
    // only if the value is read back as an unsigned byte.
    info.data_size = static_cast<char>(c.data_size);
    info.branch_delay_insns = static_cast<char>(c.delay);
    char buffer[close_text_capacity];
    memset(buffer, '#', sizeof buffer);
    const char *text = build_close_tag(&info, buffer);
    EXPECT_STREQ(text, c.text);
    // Strictly less leaves room for the terminating null: the longest row, condbranch with 255
    // twice, has 47 characters and needs 48 bytes.
    EXPECT_LT(strlen(text), close_text_capacity);
    if (strcmp(c.text, "/insn") == 0) {
      EXPECT_EQ(buffer[0], '#');  // the constant, the buffer untouched
    }
  }
}

TEST(CloseTag, FactsOfOneInstructionDoNotCarryOver) {
  disassemble_info info;
  memset(&info, 0, sizeof info);
  info.insn_info_valid = 1;
  info.insn_type = dis_jsr;
  char buffer[close_text_capacity];
  EXPECT_STREQ(build_close_tag(&info, buffer), "/insn type='jsr'");
  clear_insn_facts(&info);
  EXPECT_STREQ(build_close_tag(&info, buffer), "/insn");
}

struct option_case {
  std::string options;
  std::string passed;
  std::string machine;
  int help_texts;
};

// GoogleTest finds this by argument-dependent lookup; without it a parameter would be dumped as
// raw bytes. The cut at 40 characters keeps the 300-character cases readable.
void PrintTo(const option_case &c, std::ostream *os) {
  *os << '"' << c.options.substr(0, 40) << (c.options.size() > 40 ? "...\"" : "\"");
}

class OptionString : public ::testing::TestWithParam<option_case> {};

TEST_P(OptionString, CutsClassifiesAndJoins) {
  const option_case &c = GetParam();
  recorder r;
  decode_state state;
  record_into(&state, &r);
  fd_capture err(2);  // the option list of a help text
  apply_option_string(&state, c.options.c_str());
  EXPECT_EQ(std::string(state.passed_options), c.passed);
  EXPECT_EQ(std::string(state.machine_option), c.machine);
  int help_texts = 0;
  for (const entry &e : r.log) help_texts += e.name == "yarvo output options:\n";
  EXPECT_EQ(help_texts, c.help_texts);
}

const std::string s(size_t n, char c = 'p') { return std::string(n, c); }

// A comma goes before a kept option only if the result is already non-empty, so ",,a" becomes "a",
// while "a,,b" keeps its empty middle and "a," its tail. Options taken out leave no gap:
// "a,help,b" gives "a,b". A later mach= replaces an earlier one, even with nothing, and "yarvo-"
// is dropped only when more text follows the hyphen.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, OptionString,
    ::testing::Values(
        option_case{"a,,b", "a,,b", "", 0}, option_case{",,a", "a", "", 0},
        option_case{"a,", "a,", "", 0}, option_case{"a,help,b", "a,b", "", 1},
        option_case{"help,,a", "a", "", 1}, option_case{"a,help,", "a,", "", 1},
        option_case{"power7,mach=powerpc:750,yarvo-x,vsx", "power7,vsx",
                    "powerpc:750", 0},
        option_case{"mach=powerpc:750,mach=", "", "", 0},
        option_case{"yarvo-,yarvo-x", "yarvo-", "", 0},
        option_case{"help,help", "", "", 2}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

// The kept text stops at 255 characters and the machine name at 63. After 254 characters only the
// comma of ",xy" still fits; after 253 there is room for ",x". Matching is exact in case and
// spaces, so "HELP" and "help " are passed on, as is "mach" without its equals sign. Percent signs
// must come through as plain text.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OptionString,
    ::testing::Values(
        option_case{"", "", "", 0},
        option_case{"HELP,Help, help,help ", "HELP,Help, help,help ", "", 0},
        option_case{s(300), s(255), "", 0},
        option_case{s(300) + ",abc", s(255), "", 0},
        option_case{s(254) + ",xy", s(254) + ",", "", 0},
        option_case{s(253) + ",xy", s(253) + ",x", "", 0},
        option_case{s(255) + ",,", s(255), "", 0},
        option_case{"mach=" + s(70, 'm'), "", s(63, 'm'), 0},
        option_case{"mach=a,mach=b", "", "b", 0},
        option_case{"mach=a,mach=", "", "", 0},
        option_case{"mach= powerpc ", "", " powerpc ", 0},
        option_case{"mach,MACH=x, mach=x", "mach,MACH=x, mach=x", "", 0},
        option_case{"yarvo-", "yarvo-", "", 0},
        option_case{"yarvo-a,b", "b", "", 0},
        option_case{"a%s,%n", "a%s,%n", "", 0}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

struct read_case {
  uint64_t start;
  uint64_t length;
  uint64_t address;
  unsigned count;
  int status;
};

TEST(Reader, ServesOnlyReadsWhollyInsideTheBuffer) {
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The last three rows probe wrapping arithmetic. 0x1000 + ~0ull is 0x0fff, whose unsigned offset
  // from the start is 2^64 - 1. Offset 2^64 - 2 plus 4 wraps to 2, which a check on the sum would
  // let through. In the final row start + length wraps to 4, yet the read at offset 0 must
  // succeed, so a comparison with an end address would not do.
  const read_case cases[] = {
      {0x1000, 8, 0x1000, 4, 0},           // first word
      {0x1000, 8, 0x1004, 4, 0},           // ends exactly at the end
      {0x1000, 8, 0x1005, 4, EIO},         // one byte beyond
      {0x1000, 8, 0x1008, 1, EIO},         // just past the end
      {0x1000, 8, 0x1008, 0, 0},           // nothing, at the end
      {0x1000, 8, 0x0ffe, 4, EIO},         // starts below the start
      {0x1000, 0, 0x1000, 1, EIO},         // empty buffer
      {0x1000, 8, 0x1000 + ~0ull, 4, EIO}, // far above
      {0, UINT64_MAX, UINT64_MAX - 1, 4, EIO},  // offset + length wraps
      {UINT64_MAX - 3, 8, UINT64_MAX - 3, 4, 0},
  };
  for (const read_case &c : cases) {
    decode_state state;
    memset(&state, 0, sizeof state);
    state.start_address = c.start;
    state.code_buffer = bytes;
    // This is the claimed length, not that of the eight-byte array, so a read wrongly granted in
    // the UINT64_MAX row would touch memory far outside it.
    state.code_length = c.length;
    // The reader is handed only the disassemble_info; application_data is its way back to the
    // state that holds the buffer.
    state.dis_info.application_data = &state;
    bfd_byte destination[4] = {0xee, 0xee, 0xee, 0xee};
    const int status = yarvo_read_memory_func(c.address, destination, c.count,
                                              &state.dis_info);
    EXPECT_EQ(status, c.status) << std::hex << c.address;
    if (status != 0) {
      for (bfd_byte b : destination) EXPECT_EQ(b, 0xee);
    } else if (c.count != 0) {
      // The zero-count row is left out because its offset, 8, lies past the array's last element.
      EXPECT_EQ(destination[0], bytes[c.address - c.start]);
    }
  }
}

struct xml_case {
  const char *event;
  uintptr_t arg;
  const char *xml;
};

// A closing event with attributes becomes two tags, since XML allows none on an end tag: the
// attributes move to an element named after the event plus "_done", and the end tag follows. The
// name may even be empty, as in "/ x='1'". The event is also a printf format, which is why "100%%"
// comes out as "100%".
TEST(XmlWriter, RendersEachKindOfEventText) {
  static const char machine[] = "powerpc:750";
  const xml_case cases[] = {
      {"insns", 0x1000, "<dis:insns>"},
      {"mach name='%s'", reinterpret_cast<uintptr_t>(machine),
       "<dis:mach name='powerpc:750'>"},
      {"format bytes-per-line='%p'/", 4, "<dis:format bytes-per-line='0x4'/>"},
      {"insn", 0x1000, "<dis:insn>"},
      {"addr/", 0x1000, "<dis:addr/>"},
      {"/insn", 0x1004, "</dis:insn>"},
      {"/insn type='condbranch' delay='1'", 0,
       "<dis:insn_done type='condbranch' delay='1'/></dis:insn>"},
      {"/insn type='jsr' dsize='4'", 0,
       "<dis:insn_done type='jsr' dsize='4'/></dis:insn>"},
      {"/insn a='100%%'", 0, "<dis:insn_done a='100%'/></dis:insn>"},
      {"/ x='1'", 0, "<dis:_done x='1'/></dis:>"},
      {"/insns", 0x1000, "</dis:insns>"},
  };
  for (const xml_case &c : cases) {
    captured_file out;
    EXPECT_EQ(xml_event_callback(out.file, c.event,
                                 reinterpret_cast<void *>(c.arg)),
              nullptr);
    EXPECT_EQ(out.contents(), c.xml) << c.event;
  }
  EXPECT_EQ(null_event_callback(nullptr, "insns", nullptr), nullptr);
}

// The styled and plain printers hand libopcodes' text on whole and in order.
TEST(TextForwarding, EveryPieceArrivesWhole) {
  recorder r;
  decode_state state;
  record_into(&state, &r);
  const std::string wide(5000, 'w');
  yarvo_print_styled_text_func(&state, dis_style_mnemonic, "%s", "mflr");
  yarvo_print_styled_text_func(&state, dis_style_text, "%*s", 4, " ");
  yarvo_print_styled_text_func(&state, dis_style_register, "r%ld", 31L);
  yarvo_print_styled_text_func(&state, dis_style_text, ",");
  yarvo_print_styled_text_func(&state, dis_style_text, "%s", wide.c_str());
  yarvo_print_text_func(&state, "<%s|%d|%5.2f|%lld|%zu|%c|%%|%x>", "a", -3,
                        2.5, -9ll, size_t{7}, 'z', 255u);
  yarvo_print_text_func(&state, "%%%d%%", 50);
  // %n asks printf to store a count through its argument. With a null pointer such a store would
  // crash, and the expected "ab" shows that the conversion yields no text.
  yarvo_print_text_func(&state, "a%nb", static_cast<int *>(nullptr));
  EXPECT_EQ(r.text(), "mflr    r31," + wide +
                          "<a|-3| 2.50|-9|7|z|%|ff>%50%ab");
  // A piece with one conversion keeps its own format and argument.
  EXPECT_EQ(r.log[0].name, "%s");
  EXPECT_EQ(r.log[1].name, "%*s");
  EXPECT_EQ(r.log[2].name, "r%ld");
  EXPECT_EQ(r.log[3].name, ",");
}

// A text whose one conversion ends it reaches the host in one call, with its
// own format and argument: libopcodes' usual shapes and their near misses.
TEST(TextForwarding, OneConversionTextsKeepTheirFormat) {
  using print_case = void (*)(decode_state *);
  // The call is wrapped in a function because variadic arguments of differing types cannot sit in
  // a table; the lambdas capture nothing, so they convert to plain function pointers.
  struct shape {
    const char *format;
    print_case print;
    const char *text;
  };
  // "%*d" takes two arguments, width 4 and value 9, and "%s!" has text after its conversion; both
  // must still arrive as one call.
  const shape shapes[] = {
      {"%s", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_mnemonic, "%s", "addi"); }, "addi"},
      {"%*s", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_text, "%*s", 3, " "); }, "   "},
      {"%d", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "%d", -7); }, "-7"},
      {"%x", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "%x", 0xbeefu); }, "beef"},
      {"%ld", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "%ld", -9L); }, "-9"},
      {"%lx", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "%lx", 0x123456789abL); }, "123456789ab"},
      {"r%ld", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_register, "r%ld", 5L); }, "r5"},
      {"0x%x", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "0x%x", 255u); }, "0xff"},
      {"0x%s", [](decode_state *s) { yarvo_print_text_func(s, "0x%s", "00000000000000a0"); }, "0x00000000000000a0"},
      {"%lu", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "%lu", 10UL); }, "10"},
      {"%lld", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_immediate, "%lld", -1LL); }, "-1"},
      {"%-6s", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_text, "%-6s", "ab"); }, "ab    "},
      {"%*d", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_text, "%*d", 4, 9); }, "   9"},
      {"%s!", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_text, "%s!", "hi"); }, "hi!"},
      {"%c", [](decode_state *s) { yarvo_print_styled_text_func(s, dis_style_text, "%c", 'q'); }, "q"},
      {"%.1f", [](decode_state *s) { yarvo_print_text_func(s, "%.1f", 2.5); }, "2.5"},
  };
  for (const shape &c : shapes) {
    recorder r;
    decode_state state;
    record_into(&state, &r);
    c.print(&state);
    ASSERT_EQ(r.log.size(), 1u) << c.format;
    EXPECT_EQ(r.log[0].name, c.format);
    EXPECT_EQ(r.log[0].formatted, c.text) << c.format;
  }
}

// A stand-in print function that behaves as a disassembler that prints an
// address and stores a bytes-per-line hint on its first call.
int chatty_print(bfd_vma address, disassemble_info *info) {
  // Both the plain and the styled printer are used, so silencing only one would leave a text entry
  // in the log.
  info->fprintf_func(info->stream, "chatty %d", 1);
  info->fprintf_styled_func(info->stream, dis_style_text, "styled");
  // Priming at address 0 therefore shows up at the host as "addr/" with argument 8.
  info->print_address_func(address + 8, info);
  info->bytes_per_line = 4;
  return 0;
}

TEST(Priming, SilencesTextButKeepsWhatTheRecordGained) {
  recorder r;
  decode_state state;
  record_into(&state, &r);
  bfd native_bfd;
  bfd_target native_target;
  // The order matters: choose_machine sets machine_info, make_native_object takes it to fill the
  // object, and prepare_disassemble_info is given that object.
  choose_machine(&state);
  make_native_object(state.machine_info, &native_bfd, &native_target);
  ASSERT_NE(prepare_disassemble_info(&state, &native_bfd, false), nullptr);
  state.print_insn_fn = chatty_print;
  prime_disassembler(&state);
  // The address event reaches the host, its default text does not.
  ASSERT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.log[0].name, "addr/");
  EXPECT_EQ(r.log[0].arg, 8u);
  // The record must end with the regular reader and printers; if silent ones stayed in place,
  // later instructions would lose their text.
  EXPECT_EQ(state.failed_flag, 0);
  EXPECT_EQ(state.dis_info.read_memory_func, yarvo_read_memory_func);
  EXPECT_EQ(state.dis_info.fprintf_func, yarvo_print_text_func);
  EXPECT_EQ(state.dis_info.fprintf_styled_func, yarvo_print_styled_text_func);

  r.log.clear();
  raise_block_events(&state);
  const std::vector<std::string> events = {"insns", "mach name='%s'",
                                           "format bytes-per-line='%p'/"};
  EXPECT_EQ(r.events(), events);
  // The 4 was stored by chatty_print during priming, so priming has to run before the block events
  // for the format line to announce it.
  EXPECT_EQ(r.log[2].arg, 4u);
  disassemble_free_target(&state.dis_info);
}

TEST(SetUp, RecordAfterEverySetUp) {
  for (const char *machine : {"", "powerpc:750", "rs6000", "nosuch"}) {
    decode_state state;
    memset(&state, 0, sizeof state);
    strcpy(state.machine_option, machine);
    bfd native_bfd;
    bfd_target native_target;
    choose_machine(&state);
    make_native_object(state.machine_info, &native_bfd, &native_target);
    const bool found =
        prepare_disassemble_info(&state, &native_bfd, true) != nullptr;
    EXPECT_EQ(found, strcmp(machine, "nosuch") != 0) << machine;
    const disassemble_info &info = state.dis_info;
    EXPECT_EQ(info.octets_per_byte, 1u);
    EXPECT_EQ(info.endian, BFD_ENDIAN_BIG);
    EXPECT_EQ(info.display_endian, BFD_ENDIAN_BIG);
    EXPECT_EQ(info.read_memory_func, yarvo_read_memory_func);
    EXPECT_EQ(info.print_address_func, yarvo_print_address_func);
    // This pointer and disassembler_options lead into the state itself, so a copied state would
    // hold a record that still refers to the original.
    EXPECT_EQ(info.application_data, &state);
    EXPECT_EQ(info.disassembler_options, state.passed_options);
    EXPECT_EQ(info.private_data != nullptr, found);
    // Addresses are compared here, not text: a machine named in the options is used straight from
    // the state's own buffer.
    EXPECT_EQ(state.machine_name == state.machine_option, machine[0] != '\0');
    if (!found) {
      EXPECT_EQ(state.machine_info, &bfd_default_arch_struct);
    }
    disassemble_free_target(&state.dis_info);
  }
}

// The two checks complement each other: the count of 26 catches an added entry, the lookup a
// missing one. Order is not checked.
TEST(SetUp, ArchitectureTableHoldsThePowerPCFamily) {
  const char *const machines[] = {
      "powerpc:common64", "powerpc:common", "powerpc:603", "powerpc:EC603e",
      "powerpc:604",      "powerpc:403",    "powerpc:601", "powerpc:620",
      "powerpc:630",      "powerpc:a35",    "powerpc:rs64ii", "powerpc:rs64iii",
      "powerpc:7400",     "powerpc:e500",   "powerpc:e500mc", "powerpc:e500mc64",
      "powerpc:MPC8XX",   "powerpc:750",    "powerpc:titan", "powerpc:vle",
      "powerpc:e5500",    "powerpc:e6500",  "rs6000:6000",  "rs6000:rs1",
      "rs6000:rsc",       "rs6000:rs2"};
  // BFD allocates this null-terminated array for the caller, who frees the array alone; the
  // strings in it stay BFD's.
  const char **listed = bfd_arch_list();
  size_t count = 0;
  while (listed[count] != nullptr) ++count;
  EXPECT_EQ(count, sizeof machines / sizeof machines[0]);
  for (const char *m : machines) {
    const bfd_arch_info_type *info = bfd_scan_arch(m);
    ASSERT_NE(info, nullptr) << m;
    EXPECT_STREQ(info->printable_name, m);
  }
  free(listed);
}

}  // namespace
