// Measures listing one big file area: a bare opendir/readdir loop, the host
// file system's ListFiles (filtered and sorted), and find piped into sort.
//
//   scan_bench N [DIR] [RUNS]
//
// Without DIR, a scratch directory of N files with 8.3 names is made and removed
// afterwards. Figures are medians in milliseconds, caches warm.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace {

// Runs the measured bodies in turn, round after round, so that load from other
// work on the machine falls on all of them alike; returns the median of each.
std::vector<double> InterleavedMedians(int runs, const std::vector<std::function<size_t()>>& bodies,
                                       std::vector<size_t>& counts) {
  std::vector<std::vector<double>> times(bodies.size());
  counts.assign(bodies.size(), 0);
  for (const auto& body : bodies) body();  // warm-up
  for (int i = 0; i < runs; ++i) {
    for (size_t b = 0; b < bodies.size(); ++b) {
      auto start = std::chrono::steady_clock::now();
      counts[b] = bodies[b]();
      std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
      times[b].push_back(elapsed.count());
    }
  }
  std::vector<double> medians;
  for (auto& series : times) {
    std::sort(series.begin(), series.end());
    medians.push_back(series[series.size() / 2]);
  }
  return medians;
}

size_t BareLoop(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return 0;
  size_t count = 0;
  while (readdir(dir)) ++count;
  closedir(dir);
  return count;
}

size_t FindAndSort(const std::string& directory) {
  std::string command = "find '" + directory + "' -maxdepth 1 -type f | LC_ALL=C sort";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  size_t lines = 0;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) lines += std::count(chunk, chunk + got, '\n');
  pclose(pipe);
  return lines;
}

void MakeFiles(const std::string& directory, long count) {
  static const char* extensions[] = {"ZIP", "ARJ", "LZH", "TXT", "EXE", "GIF"};
  unsigned long state = 12345;
  for (long i = 0; i < count; ++i) {
    state = state * 6364136223846793005ul + 1442695040888963407ul;
    char name[32];
    std::snprintf(name, sizeof name, "%c%07ld.%s", 'A' + static_cast<int>((state >> 33) % 26), i,
                  extensions[(state >> 40) % 6]);
    int fd = open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s N [DIR] [RUNS]\n", argv[0]);
    return 2;
  }
  long count = std::atol(argv[1]);
  int runs = argc > 3 ? std::atoi(argv[3]) : 15;
  std::string directory;
  bool scratch = argc < 3;
  if (scratch) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestal-scan-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    directory = tmpl;
    MakeFiles(directory, count);
  } else {
    directory = argv[2];
  }

  auto fs = kestal::MakeHostFileSystem(kestal::Environment());
  std::vector<size_t> counts;
  std::vector<double> medians = InterleavedMedians(
      runs,
      {[&] { return BareLoop(directory); }, [&] { return fs->ListFiles(directory).names.size(); },
       [&] { return FindAndSort(directory); }},
      counts);
  double bare = medians[0], list = medians[1], find = medians[2];
  size_t bareCount = counts[0], listCount = counts[1], findCount = counts[2];

  std::printf("directory %s, %d runs, medians\n", directory.c_str(), runs);
  std::printf("  opendir/readdir loop     %9.2f ms  (%zu entries)\n", bare, bareCount);
  std::printf("  FileSystem::ListFiles    %9.2f ms  (%zu files, %.2fx the bare loop)\n", list, listCount, list / bare);
  std::printf("  find | LC_ALL=C sort     %9.2f ms  (%zu files)\n", find, findCount);

  if (scratch) std::filesystem::remove_all(directory);
  return 0;
}
