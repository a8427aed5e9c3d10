// The fuzz target's entry points, shared by libFuzzer and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace yarvo_fuzz {
// Where a protocol violation is reported before the target aborts (standard
// error unless the replay has moved it aside).
void set_report_stream(FILE *stream);
}  // namespace yarvo_fuzz
