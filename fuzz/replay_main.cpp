// Replays fuzz inputs (files, or directories of files) through the fuzz
// target without libFuzzer: the corpus as a test in every build.  The
// library's help texts and warnings go to /dev/null unless
// YARVO_FUZZ_VERBOSE is set; violations and sanitizer reports still reach
// the original standard error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode_fuzzer.h"

extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void *fd);

namespace {

bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  unsigned char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) != 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  fclose(f);
  return true;
}

void collect(const std::string &path, std::vector<std::string> *files) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return;
  while (const dirent *e = readdir(dir))
    if (e->d_name[0] != '.') collect(path + "/" + e->d_name, files);
  closedir(dir);
}

// Keeps the original standard error for reports; sends fds 1 and 2 away.
FILE *silence_output() {
  const int saved = dup(2);
  FILE *report = fdopen(saved, "w");
  setvbuf(report, nullptr, _IONBF, 0);
  if (&__sanitizer_set_report_fd != nullptr)
    __sanitizer_set_report_fd(
        reinterpret_cast<void *>(static_cast<intptr_t>(saved)));
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  close(null_fd);
  return report;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) collect(argv[i], &files);
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    fprintf(stderr, "usage: %s file-or-directory...: no inputs\n", argv[0]);
    return 2;
  }
  FILE *report =
      getenv("YARVO_FUZZ_VERBOSE") != nullptr ? stderr : silence_output();
  yarvo_fuzz::set_report_stream(report);
  std::vector<uint8_t> bytes;
  for (const std::string &file : files) {
    if (!read_file(file, &bytes)) {
      fprintf(report, "cannot read %s\n", file.c_str());
      return 2;
    }
    fprintf(report, "%s\n", file.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  fprintf(report, "replayed %zu inputs\n", files.size());
  return 0;
}
