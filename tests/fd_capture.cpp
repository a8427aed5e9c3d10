/*
 * Points a descriptor at a temporary file and restores it on destruction, flushing stdio before
 * each switch or read so that buffered text lands on the right side.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "recording_host.h"

namespace yarvo_test {

fd_capture::fd_capture(int fd) : fd_(fd), saved_(dup(fd)), temp_(tmpfile()) {
  fflush(stdout);
  fflush(stderr);
  dup2(fileno(temp_), fd_);
}

fd_capture::~fd_capture() {
  fflush(stdout);
  fflush(stderr);
  dup2(saved_, fd_);
  close(saved_);
  fclose(temp_);
}

std::string fd_capture::contents() {
  fflush(stdout);
  fflush(stderr);
  std::string all;
  char chunk[4096];
  const long end = lseek(fileno(temp_), 0, SEEK_END);
  // fd_ shares this offset; reading to the end lets later output append.
  lseek(fileno(temp_), 0, SEEK_SET);
  for (long done = 0; done < end;) {
    const ssize_t got = read(fileno(temp_), chunk, sizeof chunk);
    if (got <= 0) break;
    all.append(chunk, static_cast<size_t>(got));
    done += got;
  }
  return all;
}

}  // namespace yarvo_test
