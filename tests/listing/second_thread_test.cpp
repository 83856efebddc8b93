#include "listing/second_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestal {
namespace {

// A gatherer that hands on `count` pieces "0", "1", ... and notes how far it got.
struct Counting {
  std::atomic<int> handed{0};
  void Gather(const PieceSink& deliver, int count) {
    for (int i = 0; i < count; ++i) {
      std::string piece = std::to_string(i);
      deliver(piece);
      ++handed;
    }
  }
};

TEST(SecondThreadPipeline, AWriterSlowerThanItsGathererGetsEveryPieceInOrder) {
  constexpr int kPieces = 40;
  Counting gatherer;
  std::vector<std::string> written;
  {
    PiecePipeline pipeline([&](const PieceSink& deliver) { gatherer.Gather(deliver, kPieces); }, 2);
    std::string piece;
    for (;;) {
      // The writer lags: before each take the gatherer has filled the queue of
      // two pieces and waits for room.
      const int full = std::min(kPieces, static_cast<int>(written.size()) + 2);
      while (gatherer.handed < full) std::this_thread::yield();
      if (!pipeline.Next(piece)) break;
      written.push_back(piece);
      // It never runs further ahead than the two pieces that may wait.
      EXPECT_LE(gatherer.handed.load(), static_cast<int>(written.size()) + 2);
    }
  }
  ASSERT_EQ(written.size(), static_cast<size_t>(kPieces));
  for (int i = 0; i < kPieces; ++i) EXPECT_EQ(written[i], std::to_string(i));
}

TEST(SecondThreadPipeline, AGathererWithNothingToHandOnEndsThePipeline) {
  PiecePipeline pipeline([](const PieceSink&) {});
  std::string piece = "reused";
  EXPECT_FALSE(pipeline.Next(piece));
}

TEST(SecondThreadPipeline, AFailureOfTheGathererComesOutAfterThePiecesBeforeIt) {
  PiecePipeline pipeline([](const PieceSink& deliver) {
    std::string piece = "first";
    deliver(piece);
    throw std::runtime_error("disk gone");
  });
  std::string piece;
  ASSERT_TRUE(pipeline.Next(piece));
  EXPECT_EQ(piece, "first");
  EXPECT_THROW(pipeline.Next(piece), std::runtime_error);
}

TEST(SecondThreadPipeline, AWriterThatStopsEarlyStopsAndJoinsTheGatherer) {
  // The gatherer would go on for ever; it waits on a full queue when the writer
  // stops (its run ends with an exception) and destroys the pipeline.
  std::atomic<bool> gathererDone{false};
  std::atomic<int> handed{0};
  struct MarksDone {
    std::atomic<bool>& done;
    ~MarksDone() { done = true; }
  };
  try {
    PiecePipeline pipeline([&](const PieceSink& deliver) {
      MarksDone mark{gathererDone};
      for (;;) {
        std::string piece = "endless";
        deliver(piece);
        ++handed;
      }
    });
    std::string piece;
    ASSERT_TRUE(pipeline.Next(piece));
    while (handed < 3) std::this_thread::yield();  // the one taken and a full queue
    throw std::runtime_error("run ended");
  } catch (const std::runtime_error&) {
  }
  // The gathering thread has unwound before the pipeline was gone.
  EXPECT_TRUE(gathererDone);
}

TEST(SecondThreadBeside, RunsItsWorkAndHandsOnItsFailure) {
  std::atomic<int> runs{0};
  {
    Beside work([&] { ++runs; });
    work.Wait();
  }
  EXPECT_EQ(runs, 1);

  Beside failing([] { throw std::runtime_error("no room"); });
  EXPECT_THROW(failing.Wait(), std::runtime_error);
}

TEST(SecondThreadBeside, ItsDestructorWaitsForTheWork) {
  std::atomic<bool> finished{false};
  {
    Beside work([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace kestal
