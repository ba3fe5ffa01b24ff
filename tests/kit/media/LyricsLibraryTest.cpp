#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "QuorvaleKit/media/LyricsLibrary.h"
#include "tests/support/TestSupport.h"

namespace quorvale::QuorvaleLyrics {
namespace {

// Fetches that finish only when the test lets them, counting what was asked.
struct GatedFetch {
  std::mutex lock;
  std::condition_variable changed;
  bool open = true;
  std::vector<std::string> asked;
  std::optional<LRCLIB::Failure> failure;
  Library::Result operator()(const Track& track) {
    std::unique_lock guard(lock);
    asked.push_back(track.title());
    changed.notify_all();
    changed.wait(guard, [&] { return open; });
    if (failure) return std::unexpected(*failure);
    if (track.title() == "silent") return Content::none();
    return Content::plain("words of " + track.title());
  }
  void setOpen(bool value) {
    std::lock_guard guard(lock);
    open = value;
    changed.notify_all();
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return asked.size();
  }
};

class LyricsLibraryTest : public testing::Test {
 protected:
  Library::Fetch fetch() {
    return [this](const Track& t) { return (*gate)(t); };
  }
  // Runs the loop until `done` holds (fetches finish on their own threads).
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      loop.runPending();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  test::ManualMainLoop loop;
  std::shared_ptr<GatedFetch> gate = std::make_shared<GatedFetch>();
};

TEST_F(LyricsLibraryTest, ConcurrentAsksShareOneFetch) {
  Library library(loop, fetch());
  gate->setOpen(false);
  std::vector<Library::Result> results;
  library.lyrics(Track("Song", "A", 200.4), [&](const Library::Result& r) { results.push_back(r); });
  library.lyrics(Track("SONG", "a", 199.6), [&](const Library::Result& r) { results.push_back(r); });
  EXPECT_TRUE(library.fetching(Track("song", "A", 200)));
  EXPECT_FALSE(library.cached(Track("Song", "A", 200)));
  gate->setOpen(true);
  ASSERT_TRUE(settle([&] { return results.size() == 2; }));
  EXPECT_EQ(gate->count(), 1u);
  EXPECT_EQ(gate->asked[0], "Song");  // the first caller's track
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(*results[0], Content::plain("words of Song"));
  EXPECT_EQ(library.count(), 1u);
  EXPECT_FALSE(library.fetching(Track("Song", "A", 200)));

  // A stored answer comes at once without a fetch, a stored none too.
  bool answered = false;
  library.lyrics(Track("Song", "A", 200), [&](const Library::Result& r) {
    answered = true;
    EXPECT_EQ(*r, Content::plain("words of Song"));
  });
  EXPECT_TRUE(answered);
  std::optional<Library::Result> silent;
  library.lyrics(Track("silent", std::nullopt, std::nullopt), [&](const Library::Result& r) { silent = r; });
  ASSERT_TRUE(settle([&] { return silent.has_value(); }));
  EXPECT_EQ(**silent, Content::none());
  library.lyrics(Track("silent", std::nullopt, std::nullopt), [](const Library::Result&) {});
  EXPECT_EQ(gate->count(), 2u);
}

TEST_F(LyricsLibraryTest, FailuresAreNotStored) {
  Library library(loop, fetch());
  gate->failure = LRCLIB::Failure{500, {}};
  std::optional<Library::Result> result;
  library.lyrics(Track("Song", "A", 200), [&](const Library::Result& r) { result = r; });
  ASSERT_TRUE(settle([&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().status, 500);
  EXPECT_EQ(library.count(), 0u);
  EXPECT_FALSE(library.fetching(Track("Song", "A", 200)));
  gate->failure.reset();
  result.reset();
  library.lyrics(Track("Song", "A", 200), [&](const Library::Result& r) { result = r; });
  ASSERT_TRUE(settle([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(gate->count(), 2u);
}

TEST_F(LyricsLibraryTest, KeepsTheLast64FirstInFirstOut) {
  Library library(loop, fetch());
  int answers = 0;
  for (int i = 0; i < 65; ++i) {
    library.lyrics(Track("t" + std::to_string(i), std::nullopt, std::nullopt),
                   [&](const Library::Result&) { ++answers; });
    ASSERT_TRUE(settle([&] { return answers == i + 1; }));
    // Reading the first one does not keep it.
    library.cached(Track("t0", std::nullopt, std::nullopt));
  }
  EXPECT_EQ(library.count(), 64u);
  EXPECT_FALSE(library.cached(Track("t0", std::nullopt, std::nullopt)));
  EXPECT_TRUE(library.cached(Track("t1", std::nullopt, std::nullopt)));
  EXPECT_TRUE(library.cached(Track("t64", std::nullopt, std::nullopt)));
}

TEST_F(LyricsLibraryTest, ClearDuringAFetchStoresItsResultLater) {
  Library library(loop, fetch());
  std::optional<Library::Result> first;
  library.lyrics(Track("a", std::nullopt, std::nullopt), [&](const Library::Result& r) { first = r; });
  ASSERT_TRUE(settle([&] { return first.has_value(); }));
  gate->setOpen(false);
  bool done = false;
  library.lyrics(Track("b", std::nullopt, std::nullopt), [&](const Library::Result&) { done = true; });
  library.clear();
  EXPECT_EQ(library.count(), 0u);
  gate->setOpen(true);
  ASSERT_TRUE(settle([&] { return done; }));
  EXPECT_EQ(library.count(), 1u);
}

TEST_F(LyricsLibraryTest, ResultsForAGoneLibraryAreDropped) {
  bool called = false;
  {
    Library library(loop, fetch());
    library.lyrics(Track("a", std::nullopt, std::nullopt), [&](const Library::Result&) { called = true; });
  }
  loop.runPending();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace quorvale::QuorvaleLyrics
