/*
 * Runs a callable on a second thread, either as one task or as a producer feeding a bounded queue.
 * Full strings pass through the queue to the caller, and emptied ones come back as spares. One
 * mutex guards both lists and the flags.
 */
#include "listing/second_thread.h"

#include <system_error>
#include <utility>

namespace kestal {

Beside::Beside(std::function<void()> work) : work_(std::move(work)) {
  try {
    done_ = std::async(std::launch::async, work_);
  } catch (const std::system_error&) {
    // No thread: the work is done at Wait.
  }
}

Beside::~Beside() {
  if (done_.valid()) done_.wait();
}

// Call it once: get() empties the future, so a second call would run the work again here.
void Beside::Wait() {
  if (done_.valid()) {
    done_.get();
  } else {
    work_();
  }
}

PiecePipeline::PiecePipeline(std::function<void(const PieceSink&)> gather, size_t waiting)
    : gather_(std::move(gather)), waitingLimit_(waiting < 1 ? 1 : waiting) {
  thread_ = std::thread([this] { Produce(); });
}

PiecePipeline::~PiecePipeline() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  // A gatherer blocked on a full queue needs this wake-up, or the join would never return.
  room_.notify_one();
  thread_.join();
}

bool PiecePipeline::Next(std::string& piece) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (piece.capacity() != 0) {
    piece.clear();
    spare_.push_back(std::move(piece));
    piece = std::string();
  }
  // Each side wakes the other only when it waits: a wake-up costs a system
  // call, and most of the time the other side is busy.
  writerWaits_ = true;
  filled_.wait(hold, [this] { return !waiting_.empty() || done_; });
  writerWaits_ = false;
  if (waiting_.empty()) {
    // Looked at only once the queue is empty, so pieces delivered before the failure still come
    // out first.
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }
  piece = std::move(waiting_.front());
  waiting_.pop_front();
  if (gathererWaits_) room_.notify_one();
  return true;
}

void PiecePipeline::Produce() {
  PieceSink deliver = [this](std::string& piece) {
    std::unique_lock<std::mutex> hold(mutex_);
    gathererWaits_ = true;
    // With a limit of 2, a third piece waits here until Next takes one.
    room_.wait(hold, [this] { return waiting_.size() < waitingLimit_ || stopping_; });
    gathererWaits_ = false;
    // Unwinds out of gather_ to the handler in Produce.
    if (stopping_) throw Stopped{};
    waiting_.push_back(std::move(piece));
    piece = std::string();
    if (!spare_.empty()) {
      piece = std::move(spare_.back());
      spare_.pop_back();
    }
    if (writerWaits_) filled_.notify_one();
  };
  try {
    gather_(deliver);
  } catch (const Stopped&) {
  } catch (...) {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_ = std::current_exception();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  done_ = true;
  filled_.notify_one();
}

}  // namespace kestal
