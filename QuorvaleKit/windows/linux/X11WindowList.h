#pragma once
// The X11 client list through the window manager's hints (_NET_CLIENT_LIST, _NET_WM_NAME), read
// on a connection of our own. Plain values only, so no Xlib macro leaks into Qt code.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::x11 {

struct ClientWindow {
  std::string name;                         // _NET_WM_NAME, else WM_NAME
  int x = 0, y = 0, width = 0, height = 0;  // root coordinates, top-left origin
  bool normal = true;
  bool active = false;
};

class WindowList {
 public:
  // Opens `display` (empty: $DISPLAY); nullptr when no X server answers.
  static std::unique_ptr<WindowList> open(const std::string& display = {});
  ~WindowList();
  WindowList(const WindowList&) = delete;
  WindowList& operator=(const WindowList&) = delete;

  // Viewable clients, front to back; none when the window manager publishes no list.
  std::optional<std::vector<ClientWindow>> clients();
  // Whether _NET_ACTIVE_WINDOW is set on the root.
  bool hasActiveWindowHint();

 private:
  struct Impl;
  explicit WindowList(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvale::x11
