#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus into fuzz/corpus/.

Real instructions of every dialect come from the PowerPC tests of GNU
Binutils' assembler (gas/testsuite/gas/ppc/*.d in the binutils-source
tarball), each file with the disassembler options its test uses; to them come
data words, option strings and the odd ranges, callbacks and addresses the
control block can choose.  Usage: make_corpus.py [binutils-tarball]."""
import os
import re
import shutil
import struct
import sys
import tarfile

TARBALL = sys.argv[1] if len(sys.argv) > 1 else "/usr/src/binutils/binutils-2.40.tar.xz"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
BASE = 0x10000000

# range kinds of the control block
SHORTER, EQUAL, LONGER, EMPTY, REVERSED, TO_THE_TOP, IN_PLACE, IN_PLACE_REVERSED = range(8)
NEWLINE = 0x08


def raw_piece(text):
    data = text.encode()
    assert len(data) < 64
    return bytes([0x40 | len(data)]) + data


def control(pieces=(), kind=EQUAL, flags=0, answers=0, form=0, start=BASE,
            delta=0, null_options=False):
    block = bytes([kind | flags, answers, form | (0x80 if null_options else 0)])
    block += struct.pack(">Q", start) + bytes([delta, len(pieces)])
    return block + b"".join(pieces)


def options(text):
    return [raw_piece(p) for p in text.split(",")] if text else []


def words(*values):
    return b"".join(struct.pack(">I", v) for v in values)


seeds = {}
dialect_code = {}  # each test's code, by test name


def seed(name, data):
    assert len(data) <= 4096, name
    seeds[name] = data


def dialect_seeds():
    line = re.compile(r"^\s*[^:]*:\s+\(?((?:[0-9a-f]{2} ){3}[0-9a-f]{2})[ |)\t]")
    with tarfile.open(TARBALL) as tar:
        for member in sorted(tar.getmembers(), key=lambda m: m.name):
            if not re.search(r"/gas/testsuite/gas/ppc/[^/]+\.d$", member.name):
                continue
            text = tar.extractfile(member).read().decode("latin-1")
            if "-mlittle" in text or "-le" in re.findall(r"^#as:.*", text, re.M):
                continue
            code = b""
            for l in text.splitlines():
                m = line.match(l)
                if m:
                    code += bytes.fromhex(m.group(1).replace(" ", ""))
            if not code:
                continue
            m_opts = []
            for flags in re.findall(r"^#objdump:(.*)$", text, re.M):
                m_opts += re.findall(r"-M\s*(\S+)", flags)
                m_opts += ["mach=" + m for m in re.findall(r"-m\s*(\S+)", flags)]
            opts = ",".join(m_opts)
            name = os.path.basename(member.name)[:-2]
            dialect_code[name] = code
            for i in range(0, len(code), 1024):
                seed(f"gas-{name}-{i // 1024}", control(options(opts)) + code[i:i + 1024])


# The libbfd machines of the target's dictionary (its entries 1 to 29), each
# with code of several dialects: the machine alone chooses the dialect.
MACHINE_ENTRIES = range(1, 30)


def machine_seeds():
    code = b""
    for name in ("power10", "e500", "altivec", "titan", "vsx", "spe2", "476", "a2"):
        code += dialect_code[name][:128]
    for entry in MACHINE_ENTRIES:
        seed(f"machine-{entry:02d}", control([bytes([entry])]) + code)


def odd_seeds():
    code = words(0x7C0802A6, 0x48000010, 0x4182FFF0, 0x4E800020)
    prefixed = words(0x06000000, 0x38600000, 0x06100000, 0x38600010)
    seed("data-zeros", control() + bytes(64))
    seed("data-ones", control(options("raw")) + b"\xff" * 64)
    seed("data-small", control() + words(*range(0, 64)))
    seed("prefix-cut-by-buffer", control() + words(0x06000000))
    seed("prefix-cut-by-range", control(kind=SHORTER, delta=4) + prefixed)
    seed("help", control(options("help")) + code)
    seed("help-through-fprintf", control(options("help"), flags=0x40) + code)
    seed("bad-machine", control(options("mach=nosuch%s%n")) + code)
    seed("bad-machine-default-writers", control(options("mach=x"), flags=0x50) + code)
    seed("machine-past-63", control([bytes([0x80 | 40]) + b"powerpc:" + b"%" * 72]) + code)
    seed("options-past-255", control([raw_piece("power10,vsx,altivec,e500,raw,64,32" * 1 + "a" * 20)] * 15) + code)
    seed("conversions", control([bytes([0xC0 | 40]), raw_piece("%s%n%%"), bytes([0x3E])]) + code)
    seed("empty-pieces", control([raw_piece("")] * 15) + code)
    seed("null-options", control(null_options=True) + code)
    seed("every-dictionary-piece", control([bytes([i]) for i in range(0, 64, 5)]) + prefixed)
    for kind, name in ((SHORTER, "shorter"), (LONGER, "longer"), (EMPTY, "empty"),
                       (REVERSED, "reversed"), (TO_THE_TOP, "to-the-top"),
                       (IN_PLACE, "in-place"), (IN_PLACE_REVERSED, "in-place-reversed")):
        seed(f"range-{name}", control(kind=kind, delta=5) + code)
    seed("range-empty-buffer", control() + b"")
    seed("range-null-buffer", control(kind=LONGER, delta=3))
    seed("newline", control(flags=NEWLINE, answers=0x55) + code)
    seed("claim-every-address", control(answers=0xFF) + code)
    for bits, name in ((0x10, "null-event-callback"), (0x30, "null-event-callback-and-stream"),
                       (0x40, "null-text-callback"), (0xC0, "null-text-callback-and-stream"),
                       (0xF0, "all-null"), (0xA0, "null-streams")):
        seed(f"callbacks-{name}", control(flags=bits) + code)
    # At the top of the address space: start = highest address - low byte.
    seed("top-last-word", control(kind=TO_THE_TOP, form=1, start=3) + code)
    seed("top-prefixed", control(kind=TO_THE_TOP, form=1, start=7) + prefixed)
    seed("top-prefix-alone", control(kind=TO_THE_TOP, form=1, start=3) + words(0x06000000, 0x38600000))
    seed("top-unaligned", control(kind=TO_THE_TOP, form=1, start=1) + code)
    seed("top-wrapping-range", control(kind=EQUAL, form=1, start=8) + code)
    seed("near-zero", control(kind=REVERSED, form=2, start=2) + code)


def main():
    dialect_seeds()
    machine_seeds()
    odd_seeds()
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


main()
