// A host that records every event and every text call of a decoding call in
// one ordered log, for tests that assert on the exact protocol.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "yarvo.h"

namespace yarvo_test {

struct entry {
  enum kind_t { event, text } kind;
  std::string name;       // the event text, or the text call's format
  uintptr_t arg;          // the event's argument
  std::string formatted;  // the text call's output (events: name with arg)
  void *stream;
  bool operator==(const entry &) const = default;
};

struct recorder {
  std::vector<entry> log;
  std::set<uint64_t> claimed_addresses;  // "addr/" answered with non-null
  bool claim_all_addresses = false;

  // The text of the whole call, as a printf-style host would write it.
  std::string text() const {
    std::string all;
    for (const entry &e : log)
      if (e.kind == entry::text) all += e.formatted;
    return all;
  }
  // Just the event texts, in order.
  std::vector<std::string> events() const {
    std::vector<std::string> names;
    for (const entry &e : log)
      if (e.kind == entry::event) names.push_back(e.name);
    return names;
  }
  // The formats of the text calls made before the first event: help texts
  // and complaints.
  std::vector<std::string> formats_before_first_event() const {
    std::vector<std::string> formats;
    for (const entry &e : log) {
      if (e.kind == entry::event) break;
      formats.push_back(e.name);
    }
    return formats;
  }
  std::vector<entry> only(entry::kind_t kind) const {
    std::vector<entry> picked;
    for (const entry &e : log)
      if (e.kind == kind) picked.push_back(e);
    return picked;
  }
  // Each instruction's text, split at the instruction events.
  std::vector<std::string> instruction_texts() const {
    std::vector<std::string> texts;
    bool inside = false;
    for (const entry &e : log) {
      if (e.kind == entry::event && e.name == "insn") {
        texts.emplace_back();
        inside = true;
      } else if (e.kind == entry::event && e.name.rfind("/insn", 0) == 0) {
        inside = false;
      } else if (e.kind == entry::text && inside) {
        texts.back() += e.formatted;
      }
    }
    return texts;
  }
};

// The streams handed to the library are pointers to the recorder; a test that
// needs a null stream uses the *_null callbacks, which find it elsewhere.
inline recorder *current_null_stream_recorder = nullptr;

inline void *record_event_into(recorder *r, void *stream, const char *event,
                               void *arg) {
  const auto value = reinterpret_cast<uintptr_t>(arg);
  r->log.push_back({entry::event, event, value, "", stream});
  if (std::string(event) == "addr/" &&
      (r->claim_all_addresses || r->claimed_addresses.count(value) != 0)) {
    return r;  // the host deals with this address itself
  }
  return nullptr;
}

inline int record_text_into(recorder *r, void *stream, const char *format,
                            va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(static_cast<size_t>(length), '\0');
  vsnprintf(out.data(), out.size() + 1, format, args);
  r->log.push_back({entry::text, format, 0, out, stream});
  return length;
}

inline void *record_event(void *stream, const char *event, void *arg) {
  return record_event_into(static_cast<recorder *>(stream), stream, event, arg);
}

inline int record_text(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = record_text_into(static_cast<recorder *>(stream), stream,
                                 format, args);
  va_end(args);
  return n;
}

inline void *record_event_null(void *stream, const char *event, void *arg) {
  return record_event_into(current_null_stream_recorder, stream, event, arg);
}

inline int record_text_null(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = record_text_into(current_null_stream_recorder, stream, format,
                                 args);
  va_end(args);
  return n;
}

// Big-endian bytes of a list of instruction words.
inline std::vector<unsigned char> words(std::initializer_list<uint32_t> list) {
  std::vector<unsigned char> bytes;
  for (uint32_t w : list) {
    bytes.push_back(static_cast<unsigned char>(w >> 24));
    bytes.push_back(static_cast<unsigned char>(w >> 16));
    bytes.push_back(static_cast<unsigned char>(w >> 8));
    bytes.push_back(static_cast<unsigned char>(w));
  }
  return bytes;
}

// Decodes with the recorder as both streams.
inline uint64_t decode(recorder &r, uint64_t start, uint64_t end,
                       const std::vector<unsigned char> &code,
                       const char *options = nullptr, int newline = 0) {
  return decode_instructions_virtual(start, end, code.data(), code.size(),
                                     record_event, &r, record_text, &r,
                                     options, newline);
}

inline std::string hex16(uint64_t value) {
  char digits[17];
  snprintf(digits, sizeof digits, "%016llx",
           static_cast<unsigned long long>(value));
  return digits;
}

// Everything a C stream received, for tests of the writers that use the C
// library's stream output.
struct captured_file {
  char *data = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&data, &size);
  ~captured_file() {
    if (file != nullptr) fclose(file);
    free(data);
  }
  std::string contents() {
    fflush(file);
    return std::string(data, size);
  }
};

// The library's help text, as its text calls' formats, and the start of
// libopcodes' option list, which comes between the first and the second.
inline const std::vector<std::string> help_formats = {
    "yarvo output options:\n", "  mach=<arch>   select disassembly mode\n",
    "  help          print this message\n"};
inline constexpr char option_list[] =
    "The following PPC specific disassembler options";

// stdout replaced, for the lifetime of the object, by a stream of the given
// buffering whose every write is kept in `written`, counted, and handed to
// `on_write` when there is one.
struct stdout_standin {
  std::function<void()> on_write;
  std::string written;
  int writes = 0;
  FILE *saved = nullptr;
  FILE *standin = nullptr;

  explicit stdout_standin(int buffering, std::function<void()> hook = {})
      : on_write(std::move(hook)) {
    const cookie_io_functions_t io = {nullptr, write_to, nullptr, nullptr};
    standin = fopencookie(this, "w", io);
    setvbuf(standin, nullptr, buffering, buffering == _IONBF ? 0 : 4096);
    fflush(stdout);
    saved = stdout;
    stdout = standin;
  }
  stdout_standin(const stdout_standin &) = delete;
  stdout_standin &operator=(const stdout_standin &) = delete;
  ~stdout_standin() { restore(); }
  // stdout as it was; what the stand-in still buffers is written first.
  void restore() {
    if (standin == nullptr) return;
    stdout = saved;
    fclose(standin);
    standin = nullptr;
  }

 private:
  static ssize_t write_to(void *cookie, const char *data, size_t size) {
    auto *self = static_cast<stdout_standin *>(cookie);
    ++self->writes;
    self->written.append(data, size);
    if (self->on_write) self->on_write();
    return static_cast<ssize_t>(size);
  }
};

// Redirects a file descriptor (stdout, stderr) to a temporary file for the
// lifetime of the object.
class fd_capture {
 public:
  explicit fd_capture(int fd);
  ~fd_capture();
  std::string contents();

 private:
  int fd_;
  int saved_;
  FILE *temp_;
};

}  // namespace yarvo_test
