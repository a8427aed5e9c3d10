// The contenders: the library through its exported pointer, the raw
// libopcodes loop over the archives the library links, Capstone 4 and
// LLVM 14's C disassembler API.

// bfd.h insists on a config.h having been seen.
#define PACKAGE "yarvo-bench"
#define PACKAGE_VERSION "1"
#include <bfd.h>
#include <dis-asm.h>

#include <capstone/capstone.h>
#include <llvm-c/Disassembler.h>
#include <llvm-c/Target.h>

#include <cinttypes>
#include <cstdio>

#include "contenders.h"
#include "yarvo.h"

namespace yarvo_bench {

// ---------------------------------------------------------------------------
// The host

int host_vprint(host_text *host, const char *format, va_list args) {
  constexpr size_t hand_on_mark = sizeof host->buffer - 256;
  if (host->used > hand_on_mark) {
    host->handed_on += host->used;
    host->used = 0;
  }
  const size_t room = sizeof host->buffer - host->used;
  const int written = vsnprintf(host->buffer + host->used, room, format, args);
  if (written > 0)
    host->used += static_cast<size_t>(written) < room
                      ? static_cast<size_t>(written)
                      : room - 1;
  return written;
}

extern "C" int host_print(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int written = host_vprint(static_cast<host_text *>(stream), format, args);
  va_end(args);
  return written;
}

namespace {

// A host that follows no event: every address is left to the library.
void *decline_event(void *, const char *, void *) { return nullptr; }

uint32_t big_endian_word(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// ---------------------------------------------------------------------------
// The raw libopcodes loop: what a host writes against libopcodes directly,
// with the minimal printers that format into the host's buffer.

extern "C" int raw_print_styled_text(void *stream, enum disassembler_style,
                                     const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int written = host_vprint(static_cast<host_text *>(stream), format, args);
  va_end(args);
  return written;
}

// The address form the library prints when the host declines an address.
extern "C" void raw_print_address(bfd_vma address, disassemble_info *info) {
  info->fprintf_func(info->stream, "0x%016" PRIx64,
                     static_cast<uint64_t>(address));
}

disassembler_ftype raw_open(disassemble_info *info, const code_block &block,
                            host_text *host) {
  init_disassemble_info(info, host, host_print, raw_print_styled_text);
  info->arch = bfd_arch_powerpc;
  info->mach = bfd_mach_ppc64;
  info->endian = info->display_endian = BFD_ENDIAN_BIG;
  info->buffer = const_cast<bfd_byte *>(block.bytes);
  info->buffer_vma = block.vma;
  info->buffer_length = block.length;
  info->print_address_func = raw_print_address;
  disassemble_init_for_target(info);
  return disassembler(bfd_arch_powerpc, true, bfd_mach_ppc64, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// The contenders

uint64_t library_decode(const code_block &block, host_text *host) {
  const uint64_t stop = decode_func_virtual_address(
      block.vma, block.vma + block.length, block.bytes, block.length,
      decline_event, host, host_print, host, nullptr, 1);
  return stop - block.vma;
}

uint64_t raw_decode(const code_block &block, host_text *host) {
  disassemble_info info;
  const disassembler_ftype print_insn = raw_open(&info, block, host);
  const uint64_t end = block.vma + block.length;
  uint64_t address = block.vma;
  while (address < end) {
    const int length = print_insn(address, &info);
    if (length <= 0) break;
    address += static_cast<uint64_t>(length);
    host_print(host, "\n");
  }
  disassemble_free_target(&info);
  return address - block.vma;
}

// Capstone stops at a word it does not know; a host shows it as data and
// goes on.
uint64_t capstone_decode(const code_block &block, host_text *host) {
  csh handle;
  if (cs_open(CS_ARCH_PPC,
              static_cast<cs_mode>(CS_MODE_64 | CS_MODE_BIG_ENDIAN),
              &handle) != CS_ERR_OK)
    return 0;
  cs_insn *insn = cs_malloc(handle);
  const uint8_t *code = block.bytes;
  size_t size = block.length;
  uint64_t address = block.vma;
  while (size >= 4) {
    if (cs_disasm_iter(handle, &code, &size, &address, insn)) {
      host_print(host, "%s\t%s\n", insn->mnemonic, insn->op_str);
    } else {
      host_print(host, ".long 0x%x\n", big_endian_word(code));
      code += 4;
      size -= 4;
      address += 4;
    }
  }
  cs_free(insn, 1);
  cs_close(&handle);
  return block.length - size;
}

// LLVM writes each instruction into a string of its own, which the host
// then takes as its text.
uint64_t llvm_decode(const code_block &block, host_text *host) {
  LLVMDisasmContextRef context = LLVMCreateDisasm(
      "powerpc64-unknown-linux-gnu", nullptr, 0, nullptr, nullptr);
  if (context == nullptr) return 0;
  uint64_t offset = 0;
  char text[256];
  while (block.length - offset >= 4) {
    uint8_t *code = const_cast<uint8_t *>(block.bytes + offset);
    const size_t length =
        LLVMDisasmInstruction(context, code, block.length - offset,
                              block.vma + offset, text, sizeof text);
    if (length != 0) {
      host_print(host, "%s\n", text);
      offset += length;
    } else {
      host_print(host, ".long 0x%x\n", big_endian_word(code));
      offset += 4;
    }
  }
  LLVMDisasmDispose(context);
  return offset;
}

void initialise_llvm_targets() {
  LLVMInitializePowerPCTargetInfo();
  LLVMInitializePowerPCTargetMC();
  LLVMInitializePowerPCDisassembler();
}

}  // namespace yarvo_bench
