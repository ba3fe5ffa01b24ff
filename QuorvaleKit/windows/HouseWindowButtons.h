#pragma once
// The house windows' own close, minimise and maximise buttons, and where they stand: on the side
// and in the order the desktop's window manager uses (GNOME's button-layout setting), at the right
// where the desktop says nothing. The layout is a plain value; only desktop() reads a setting.

#include <QAbstractButton>
#include <string_view>
#include <vector>

#include "QuorvaleKit/design/HouseButton.h"

namespace quorvale {

struct WindowButtonLayout {
  enum class Button { close, minimise, maximise };
  std::vector<Button> left;
  std::vector<Button> right;

  // "appmenu:minimize,maximize,close": before the colon the left side, after it the right.
  // Names it does not know (appmenu, spacer, icon) take no place.
  static WindowButtonLayout parse(std::string_view layout);
  // Minimise, maximise and close at the right, as Debian's desktops have them.
  static WindowButtonLayout standard();
  // org.gnome.desktop.wm.preferences button-layout where it is set, else standard().
  static WindowButtonLayout desktop();

  struct Placed {
    Button button;
    double x = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
  };
  // Where each shown button's left edge goes in a window `width` wide: `inset` from the window's
  // edge, `pitch` from one button's left edge to the next. A button the layout leaves out, or the
  // window does not show, takes no place; close is always placed (at the right when left out).
  std::vector<Placed> place(const std::vector<Button>& shown, double width, double size, double inset,
                            double pitch) const;
  friend bool operator==(const WindowButtonLayout&, const WindowButtonLayout&) = default;
};

// One window button: a house button of the window-control style, named for assistive tools.
inline constexpr int windowButtonSize = 16;
HouseButton* makeWindowButton(WindowButtonLayout::Button kind, QWidget* parent);
// The kind a window button was made for.
WindowButtonLayout::Button windowButtonKind(const QAbstractButton* button);

}  // namespace quorvale
