#include "tests/support/FakeScreenLocker.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <chrono>

#include "QuorvaleUnlockCore/session/linux/X11Connection.h"

namespace quorvale::test {

namespace {

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What a key press spells, the way a locker's password field would take it.
std::string spell(XKeyEvent& event) {
  char buffer[32];
  KeySym sym = NoSymbol;
  XLookupString(&event, buffer, sizeof(buffer), &sym, nullptr);
  const bool shifted = (event.state & ShiftMask) != 0;
  if ((event.state & ControlMask) != 0 && sym >= XK_a && sym <= XK_z) return "<C-" + std::string(1, char(sym)) + ">";
  switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
      return "";
    case XK_Escape:
      return "<Escape>";
    case XK_End:
      return "<End>";
    case XK_Home:
      return shifted ? "<S-Home>" : "<Home>";
    case XK_BackSpace:
      return "<BackSpace>";
    case XK_Return:
      return "<Return>";
    case NoSymbol:
      return "<?>";
    default:
      break;
  }
  std::string out;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) {
    appendUtf8(out, static_cast<char32_t>(sym));
  } else if ((sym & 0xFF000000) == 0x01000000) {
    appendUtf8(out, static_cast<char32_t>(sym & 0x00FFFFFF));
  } else {
    out = "<" + std::to_string(sym) + ">";
  }
  return out;
}

}  // namespace

FakeScreenLocker::FakeScreenLocker(const std::string& display, bool grab, Field field) : fieldKind_(field) {
  thread_ = std::thread([this, display, grab] { run(display, grab); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ready_ && !stop_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FakeScreenLocker::~FakeScreenLocker() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string FakeScreenLocker::transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<std::string> FakeScreenLocker::submitted() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

// Called with the mutex held.
void FakeScreenLocker::edit(const std::string& spelled) {
  const bool selects = fieldKind_ == Field::withSelection;
  if (spelled.empty() || spelled == "<Home>") return;
  if (spelled == "<End>") {
    allSelected_ = false;
  } else if (spelled == "<S-Home>") {
    allSelected_ = selects;
  } else if (spelled == "<BackSpace>") {
    if (allSelected_) {
      field_.clear();
    } else {
      // One character, however many bytes it takes.
      while (!field_.empty() && (static_cast<unsigned char>(field_.back()) & 0xC0) == 0x80) field_.pop_back();
      if (!field_.empty()) field_.pop_back();
    }
    allSelected_ = false;
  } else if (spelled == "<C-u>" || (spelled == "<Escape>" && !selects)) {
    field_.clear();
    allSelected_ = false;
  } else if (spelled == "<Return>") {
    submitted_.push_back(field_);
    field_.clear();
    allSelected_ = false;
  } else if (spelled.front() != '<' || spelled.size() == 1) {
    if (allSelected_) field_.clear();
    allSelected_ = false;
    field_ += spelled;
  }
}

bool FakeScreenLocker::waitForSuffix(const std::string& suffix, double seconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    return transcript_.size() >= suffix.size() &&
           transcript_.compare(transcript_.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

void FakeScreenLocker::releaseGrab() {
  releaseWanted_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!released_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void FakeScreenLocker::run(std::string displayName, bool grab) {
  X11Connection x(displayName);
  if (!x) {
    stop_ = true;
    return;
  }
  Display* display = x.display();
  const Window root = DefaultRootWindow(display);
  if (grab) {
    for (int attempt = 0; attempt < 200 && !ready_; ++attempt) {
      if (XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
        ready_ = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  } else {
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    do XNextEvent(display, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    ready_ = true;
  }
  XSync(display, False);
  if (!ready_) {
    stop_ = true;
    return;
  }
  auto release = [&] {
    XUngrabKeyboard(display, CurrentTime);
    XSync(display, False);
    released_ = true;
  };
  auto handlePending = [&] {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress) continue;
      const std::string text = spell(event.xkey);
      {
        std::lock_guard lock(mutex_);
        transcript_ += text;
        edit(text);
      }
      changed_.notify_all();
      if (grab && !released_ && ++keyPresses_ == releaseAfter_) release();
    }
  };
  pollfd pfd{ConnectionNumber(display), POLLIN, 0};
  while (!stop_) {
    if (releaseWanted_ && !released_) release();
    handlePending();
    if (catchUpWanted_.exchange(false)) {
      // The round trip's reply comes after every event the server had already sent us.
      XSync(display, False);
      handlePending();
      caughtUp_ = true;
    }
    ::poll(&pfd, 1, 2);
  }
}

void FakeScreenLocker::catchUp() {
  caughtUp_ = false;
  catchUpWanted_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!caughtUp_ && !stop_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool xtestKey(const std::string& displayName, unsigned long keysym, bool press, bool release) {
  X11Connection x(displayName);
  if (!x) return false;
  const KeyCode code = XKeysymToKeycode(x.display(), keysym);
  if (code == 0) return false;
  if (press) XTestFakeKeyEvent(x.display(), code, True, CurrentTime);
  if (release) XTestFakeKeyEvent(x.display(), code, False, CurrentTime);
  XSync(x.display(), False);
  return true;
}

bool xtestMotion(const std::string& displayName, int x0, int y0) {
  X11Connection x(displayName);
  if (!x) return false;
  XTestFakeMotionEvent(x.display(), -1, x0, y0, CurrentTime);
  XSync(x.display(), False);
  return true;
}

}  // namespace quorvale::test
