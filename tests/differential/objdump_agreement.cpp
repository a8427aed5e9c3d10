// Decodes a corpus through the library's public entry point, as a host that
// prints branch targets the way GNU objdump does, and holds every
// instruction's address and text against objdump's listing of the same bytes.
//
//   yarvo_objdump_agreement [--library-addresses] [--address-bits=32]
//                           OBJDUMP CORPUS OPTIONS [OBJDUMP_ARGUMENT...]
//
// CORPUS is elf:FILE (the whole .text of a 64-bit big-endian ELF file, against
// objdump -d) or random:BYTES:SEED (pseudo-random bytes at address 0, against
// objdump -D -b binary -m powerpc:common64 -EB).  OPTIONS is the library's
// option string, "-" for none; the objdump arguments select the matching
// machine or dialect.  With --library-addresses the host declines every
// address and the library prints it in its own form; that needs an ELF corpus,
// where objdump marks every address it prints with a symbol.  objdump prints
// addresses as wide as the machine's: --address-bits=32 for 32-bit machines.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "yarvo.h"

namespace {

struct instruction {
  uint64_t address;
  std::string text;
  bool operator==(const instruction &) const = default;
};

struct corpus {
  std::string objdump_input;  // the file objdump reads
  bool is_elf;
  uint64_t address;  // of the first byte
  std::vector<unsigned char> bytes;
};

// ---------------------------------------------------------------------------
// Corpora

std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t big_endian(const std::vector<unsigned char> &file, size_t offset,
                    size_t size) {
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | file.at(offset + i);
  return value;
}

// The .text section of an ELFCLASS64, ELFDATA2MSB file, from its section
// headers.
std::optional<corpus> elf_text(const std::string &path) {
  const std::vector<unsigned char> file = read_file(path);
  if (file.size() < 64 || memcmp(file.data(), "\177ELF\2\2", 6) != 0)
    return std::nullopt;
  const uint64_t headers = big_endian(file, 0x28, 8);
  const uint64_t header_size = big_endian(file, 0x3a, 2);
  const uint64_t count = big_endian(file, 0x3c, 2);
  const uint64_t names = headers + header_size * big_endian(file, 0x3e, 2);
  const uint64_t names_offset = big_endian(file, names + 0x18, 8);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t h = headers + i * header_size;
    const char *name = reinterpret_cast<const char *>(
        &file.at(names_offset + big_endian(file, h, 4)));
    if (strcmp(name, ".text") != 0) continue;
    const uint64_t offset = big_endian(file, h + 0x18, 8);
    const uint64_t size = big_endian(file, h + 0x20, 8);
    return corpus{path, true, big_endian(file, h + 0x10, 8),
                  {file.begin() + static_cast<long>(offset),
                   file.begin() + static_cast<long>(offset + size)}};
  }
  return std::nullopt;
}

// mt19937_64's sequence is fixed by the C++ standard, so a seed names the
// same bytes on every platform.  The file is for objdump; it is removed at
// exit.
std::string random_file_path;

void remove_random_file() {
  if (!random_file_path.empty()) unlink(random_file_path.c_str());
}

std::optional<corpus> random_corpus(size_t size, uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char &b : bytes) b = static_cast<unsigned char>(generator());

  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") +
                     "/yarvo-random-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  random_file_path = path;
  atexit(remove_random_file);
  const bool written =
      write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(size);
  close(fd);
  if (!written) return std::nullopt;
  return corpus{path, false, 0, std::move(bytes)};
}

std::optional<corpus> load_corpus(const std::string &spec) {
  if (spec.rfind("elf:", 0) == 0) return elf_text(spec.substr(4));
  unsigned long long size = 0, seed = 0;
  if (sscanf(spec.c_str(), "random:%llu:%llu", &size, &seed) == 2)
    return random_corpus(size, seed);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The host

std::string hex_address(uint64_t address, bool sixteen_digits) {
  char text[24];
  snprintf(text, sizeof text, sixteen_digits ? "0x%016llx" : "0x%llx",
           static_cast<unsigned long long>(address));
  return text;
}

// The library writes the report of a read past the buffer in libopcodes
// 2.36's form, with 16 digits and a newline; objdump 2.40 prints the address
// without leading zeros.  Both become the short form without the newline.
std::string plain_bounds_report(const std::string &text) {
  unsigned long long address = 0;
  char rest[32] = "";
  if (sscanf(text.c_str(), "Address 0x%llx is out of bounds.%31s", &address,
             rest) != 1)
    return text;
  return "Address " + hex_address(address, false) + " is out of bounds.";
}

struct host_settings {
  bool library_prints_addresses = false;
  uint64_t address_mask = ~uint64_t{0};
};

struct listing {
  host_settings settings;
  std::vector<instruction> instructions;
};

void *on_event(void *stream, const char *event, void *arg) {
  auto *out = static_cast<listing *>(stream);
  const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(arg));
  if (strcmp(event, "insn") == 0) {
    out->instructions.push_back({value, ""});
  } else if (strcmp(event, "addr/") == 0 &&
             !out->settings.library_prints_addresses) {
    // objdump's form when it has no symbol for the address.
    if (!out->instructions.empty())
      out->instructions.back().text +=
          hex_address(value & out->settings.address_mask, false);
    return out;
  }
  return nullptr;
}

int on_text(void *stream, const char *format, ...) {
  auto *out = static_cast<listing *>(stream);
  va_list args, copy;
  va_start(args, format);
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (!out->instructions.empty() && length > 0) {
    std::string &text = out->instructions.back().text;
    const size_t before = text.size();
    text.resize(before + static_cast<size_t>(length) + 1);
    vsnprintf(text.data() + before, static_cast<size_t>(length) + 1, format,
              args);
    text.pop_back();
  }
  va_end(args);
  return length;
}

std::vector<instruction> decode_corpus(const corpus &c, const char *options,
                                       const host_settings &settings) {
  listing out{settings, {}};
  const uint64_t end = c.address + c.bytes.size();
  const uint64_t stop = decode_instructions_virtual(
      c.address, end, c.bytes.data(), c.bytes.size(), on_event, &out, on_text,
      &out, options, 0);
  for (instruction &insn : out.instructions)
    insn.text = plain_bounds_report(insn.text);
  if (stop != end)
    fprintf(stderr, "decoding stopped at %s, before the end %s\n",
            hex_address(stop, false).c_str(), hex_address(end, false).c_str());
  return out.instructions;
}

// ---------------------------------------------------------------------------
// objdump

std::string shell_quoted(const std::string &word) {
  std::string quoted = "'";
  for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

std::string objdump_command(const std::string &objdump, const corpus &c,
                            const std::vector<std::string> &extra) {
  std::vector<std::string> words = {objdump, "--no-show-raw-insn", "-z"};
  if (c.is_elf) {
    words.insert(words.end(), {"-d", "-j", ".text"});
  } else {
    words.insert(words.end(),
                 {"-D", "-b", "binary", "-m", "powerpc:common64", "-EB"});
  }
  words.insert(words.end(), extra.begin(), extra.end());
  words.push_back(c.objdump_input);
  std::string command;
  for (const std::string &w : words) command += shell_quoted(w) + " ";
  return command;
}

bool is_hex_digit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
}

// With symbols objdump prints an address as "1a2b4 <name+0x10>"; the host
// knows no symbols, so that becomes the plain form the host prints.
std::string without_symbols(const std::string &text, bool sixteen_digits) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find(" <", i);
    if (open == std::string::npos || text.find('>', open) == std::string::npos)
      break;
    size_t digits = open;
    while (digits > i && is_hex_digit(text[digits - 1])) --digits;
    out.append(text, i, digits - i);
    if (digits == open) {  // not an address: keep the text as it is
      out.append(text, open, 2);
      i = open + 2;
      continue;
    }
    out += hex_address(strtoull(text.substr(digits, open - digits).c_str(),
                                nullptr, 16),
                       sixteen_digits);
    i = text.find('>', open) + 1;
  }
  return out + text.substr(i);
}

// "   24400:\tstd     r2,40(r1)"; everything else (headers, symbol lines) is
// not an instruction.
std::optional<instruction> parse_objdump_line(const std::string &line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos || !is_hex_digit(line[i])) return std::nullopt;
  const size_t colon = line.find(":\t", i);
  if (colon == std::string::npos) return std::nullopt;
  for (size_t j = i; j < colon; ++j)
    if (!is_hex_digit(line[j])) return std::nullopt;
  return instruction{strtoull(line.substr(i, colon - i).c_str(), nullptr, 16),
                     line.substr(colon + 2)};
}

std::optional<std::vector<instruction>> run_objdump(const std::string &command,
                                                    bool sixteen_digits) {
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::vector<instruction> listing;
  std::string line;
  char chunk[4096];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) {
    line += chunk;
    if (line.back() != '\n') continue;
    line.pop_back();
    if (auto insn = parse_objdump_line(line)) {
      insn->text =
          plain_bounds_report(without_symbols(insn->text, sixteen_digits));
      listing.push_back(std::move(*insn));
    }
    line.clear();
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return listing;
}

// ---------------------------------------------------------------------------
// Comparison

void print_instruction(const char *who, const std::vector<instruction> &list,
                       size_t index) {
  if (index < list.size())
    printf("  %-8s %10s  %s\n", who,
           hex_address(list[index].address, false).c_str(),
           list[index].text.c_str());
  else
    printf("  %-8s (no instruction)\n", who);
}

// The first few instructions at which the two listings part, each side by
// side; the listings agree when there are none.
int report(const std::vector<instruction> &yarvo,
           const std::vector<instruction> &objdump, const std::string &label) {
  constexpr int shown = 10;
  int differences = 0;
  const size_t count = std::max(yarvo.size(), objdump.size());
  for (size_t i = 0; i < count && differences < shown; ++i) {
    if (i < yarvo.size() && i < objdump.size() && yarvo[i] == objdump[i])
      continue;
    if (differences++ == 0)
      printf("%s: yarvo and objdump disagree (%zu and %zu instructions):\n",
             label.c_str(), yarvo.size(), objdump.size());
    printf("instruction %zu:\n", i);
    print_instruction("yarvo", yarvo, i);
    print_instruction("objdump", objdump, i);
  }
  if (differences != 0) return 1;
  printf("%s: %zu instructions agree\n", label.c_str(), yarvo.size());
  return 0;
}

int usage() {
  fprintf(stderr,
          "usage: yarvo_objdump_agreement [--library-addresses] "
          "[--address-bits=32] OBJDUMP elf:FILE|random:BYTES:SEED OPTIONS|- "
          "[OBJDUMP_ARGUMENT...]\n");
  return 2;
}

// The leading --flags; returns the index of the first other argument.
int read_host_settings(int argc, char **argv, host_settings *settings) {
  int arg = 1;
  for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (strcmp(argv[arg], "--library-addresses") == 0)
      settings->library_prints_addresses = true;
    else if (strcmp(argv[arg], "--address-bits=32") == 0)
      settings->address_mask = 0xffffffff;
    else
      return -1;
  }
  return arg;
}

}  // namespace

int main(int argc, char **argv) {
  host_settings settings;
  const int arg = read_host_settings(argc, argv, &settings);
  if (arg < 0 || argc - arg < 3) return usage();
  const std::string objdump = argv[arg];
  const std::string spec = argv[arg + 1];
  const char *options = strcmp(argv[arg + 2], "-") == 0 ? nullptr : argv[arg + 2];
  const std::vector<std::string> extra(argv + arg + 3, argv + argc);

  const std::optional<corpus> c = load_corpus(spec);
  if (!c || c->bytes.empty()) {
    fprintf(stderr, "cannot read the corpus %s\n", spec.c_str());
    return 2;
  }
  const std::string command = objdump_command(objdump, *c, extra);
  const auto expected = run_objdump(command, settings.library_prints_addresses);
  if (!expected) {
    fprintf(stderr, "objdump failed: %s\n", command.c_str());
    return 2;
  }
  const auto actual = decode_corpus(*c, options, settings);

  std::string label = spec + " with options " + (options ? options : "(none)");
  for (const std::string &e : extra) label += (&e == &extra[0] ? ", objdump " : " ") + e;
  if (settings.library_prints_addresses)
    label += ", addresses printed by the library";
  return report(actual, *expected, label);
}
