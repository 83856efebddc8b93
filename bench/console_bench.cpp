// How much the console costs a long check: 100,000 entries, each with a
// progress line placed on the screen and a short line printed, drawn on a
// terminal (here a file standing in for it) and written as a transcript.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/terminal.h"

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

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const char* screenPath = "/tmp/kestal_console_bench.screen";
  const char* transcriptPath = "/tmp/kestal_console_bench.txt";

  const double terminalSeconds = Seconds([&] {
    const int fd = open(screenPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto terminal = std::make_shared<Terminal>(fd, fd, Terminal::Mode{false, true}, true);
    Console console(std::make_unique<TerminalOutput>(terminal), std::make_unique<PipeKeys>(-1));
    Work(console);
  });
  std::printf("terminal:   %d entries in %.3f s, %lld bytes drawn\n", kEntries, terminalSeconds, FileSize(screenPath));

  const double transcriptSeconds = Seconds([&] {
    const int fd = open(transcriptPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    {
      Console console(std::make_unique<TranscriptOutput>(fd), std::make_unique<PipeKeys>(-1));
      Work(console);
    }
    close(fd);
  });
  std::printf("transcript: %d entries in %.3f s, %lld bytes written\n", kEntries, transcriptSeconds,
              FileSize(transcriptPath));
  unlink(screenPath);
  unlink(transcriptPath);
  return 0;
}
