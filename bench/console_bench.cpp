// How much the console costs a long check: 100,000 entries, each with a
// progress line placed on the screen and a short line printed, drawn on a
// terminal (here a file standing in for it) and written as a transcript.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "screen/console.h"
#include "screen/terminal.h"

using namespace kestal;

namespace {

constexpr int kEntries = 100000;

void Work(Console& console) {
  console.SetTextWindow(1, 8);
  for (int i = 1; i <= kEntries; ++i) {
    console.PlaceText(8, 1, "Entry " + std::to_string(i) + " of " + std::to_string(kEntries));
    if (i % 10 == 0) console.PrintLine("FILE" + std::to_string(i) + ".ZIP     checked");
    console.PollKey();
  }
  console.Finish();
}

long long FileSize(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A file of our own in the temporary directory, so that two benchmarks at once
// (or another user's) never share one.
std::string TemporaryFile(const char* stem, int* fd) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  *fd = mkstemp(path.data());
  return path;
}

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  int screenFd = -1;
  int transcriptFd = -1;
  const std::string screenPath = TemporaryFile("kestal-console-bench-screen", &screenFd);
  const std::string transcriptPath = TemporaryFile("kestal-console-bench-transcript", &transcriptFd);
  if (screenFd < 0 || transcriptFd < 0) {
    std::perror("console_bench: temporary file");
    return 1;
  }

  const double terminalSeconds = Seconds([&] {
    const int fd = screenFd;
    auto terminal = std::make_shared<TerminalMode>(UniqueFd(fd), TerminalMode::Mode{false, true});
    Console console(std::make_unique<TerminalOutput>(terminal), std::make_unique<PipeKeys>(-1));
    Work(console);
  });
  std::printf("terminal:   %d entries in %.3f s, %lld bytes drawn\n", kEntries, terminalSeconds,
              FileSize(screenPath.c_str()));

  const double transcriptSeconds = Seconds([&] {
    const int fd = transcriptFd;
    {
      Console console(std::make_unique<TranscriptOutput>(fd), std::make_unique<PipeKeys>(-1));
      Work(console);
    }
    close(fd);
  });
  std::printf("transcript: %d entries in %.3f s, %lld bytes written\n", kEntries, transcriptSeconds,
              FileSize(transcriptPath.c_str()));
  unlink(screenPath.c_str());
  unlink(transcriptPath.c_str());
  return 0;
}
