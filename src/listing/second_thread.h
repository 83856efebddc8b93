#pragma once

// Work done on a second thread while the caller goes on, for the sort stage of
// a large listing: Beside runs one task (half of the table's buckets), and
// PiecePipeline gathers the sorted listing's text piece by piece while the
// caller writes the pieces out. Where no thread can be had, both do the work in
// the caller's thread instead, so a run never fails for want of one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestal {

// Runs `work` on a thread of its own while the caller goes on, or in the
// caller's thread at Wait when no thread can be had. Either way its exception,
// if any, comes out of Wait. The destructor waits for the work to end, so that
// nothing it uses goes away beneath it.
class Beside {
 public:
  explicit Beside(std::function<void()> work);
  ~Beside();
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  void Wait();

 private:
  std::function<void()> work_;
  std::future<void> done_;
};

// Hands each filled piece to the taker, which may keep its bytes by swapping in
// another string (cleared, its room kept).
using PieceSink = std::function<void(std::string& piece)>;

// Runs `gather` on a thread of its own, which fills pieces and hands them to
// the sink it is given, while the caller takes them in order with Next and
// writes them. At most `waiting` filled pieces wait, so the memory used stays
// small: a gatherer that runs ahead of the writer waits for room. When the
// caller stops early (its run ends with an exception, and the pipeline is
// destroyed), the gathering thread is stopped at its next piece and joined
// before anything it reads goes away.
//
// The constructor throws std::system_error when no thread can be had.
class PiecePipeline {
 public:
  explicit PiecePipeline(std::function<void(const PieceSink&)> gather, size_t waiting = 2);
  ~PiecePipeline();
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;

  // Swaps the next filled piece into `piece` (giving the string that was there
  // back for reuse); false when every piece has been taken. A failure of the
  // gathering thread comes out here, after the pieces it handed on.
  bool Next(std::string& piece);

 private:
  struct Stopped {};

  void Produce();

  std::function<void(const PieceSink&)> gather_;
  const size_t waitingLimit_;
  std::mutex mutex_;
  std::condition_variable filled_;  // a piece waits, or the gathering is done
  std::condition_variable room_;    // a piece may be added, or the writer stopped
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;
  bool writerWaits_ = false;
  bool gathererWaits_ = false;
  bool stopping_ = false;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace kestal
