#pragma once
// An X client that behaves like a screen locker: it holds the keyboard grab on the root
// window and writes down the text its key presses spell, on its own thread. It also keeps a
// password field as a locker would, with a selection (a GTK or Qt field) or without one (as
// i3lock: BackSpace takes one character, Ctrl+U and Escape empty it), and what Return submitted.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::test {

class FakeScreenLocker {
 public:
  enum class Field { withSelection, withoutSelection };
  // grab false: an ordinary focused window that records what reaches it instead.
  FakeScreenLocker(const std::string& display, bool grab = true, Field field = Field::withSelection);
  ~FakeScreenLocker();
  FakeScreenLocker(const FakeScreenLocker&) = delete;
  FakeScreenLocker& operator=(const FakeScreenLocker&) = delete;

  // Whether the grab (or the focused window) is in place.
  bool ready() const { return ready_; }
  // The text so far: characters as UTF-8, other keys as <End>, <S-Home>, <BackSpace>, <Return>,
  // <Escape>, and Ctrl with a letter as <C-u>.
  std::string transcript() const;
  // What the field held at each Return, in order.
  std::vector<std::string> submitted() const;
  // Waits until the transcript ends with the text; false on timeout.
  bool waitForSuffix(const std::string& suffix, double seconds) const;
  // Releases the grab, as a locker does when the session unlocks; returns once it is released.
  void releaseGrab();
  // Releases the grab on its own thread right after the count-th key press reaches it (Shift included).
  void releaseGrabAfterKeyPresses(int count) { releaseAfter_ = count; }
  // Returns once every event the server had for this client when called has been handled, so a
  // release due after those keys has happened.
  void catchUp();

 private:
  void run(std::string display, bool grab);
  void edit(const std::string& spelled);
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::atomic<bool> releaseWanted_{false};
  std::atomic<bool> released_{false};
  std::atomic<int> releaseAfter_{0};
  std::atomic<bool> catchUpWanted_{false};
  std::atomic<bool> caughtUp_{false};
  int keyPresses_ = 0;  // the locker thread's own
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string transcript_;
  Field fieldKind_;
  std::string field_;
  bool allSelected_ = false;
  std::vector<std::string> submitted_;
};

// Fake input through XTest from a connection of its own.
bool xtestKey(const std::string& display, unsigned long keysym, bool press = true, bool release = true);
bool xtestMotion(const std::string& display, int x, int y);

}  // namespace quorvale::test
