#include "QuorvaleKit/windows/HouseWindowButtons.h"

#include <QVariant>
#include <algorithm>

#include "QuorvaleKit/design/linux/GSettingsReader.h"
#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale {

namespace {

using Button = WindowButtonLayout::Button;

std::vector<Button> buttonsIn(std::string_view side) {
  std::vector<Button> out;
  for (const auto piece : textpieces::split(side, ",")) {
    const auto name = textpieces::trimmed(piece, " ");
    std::optional<Button> button;
    if (name == "close") button = Button::close;
    if (name == "minimize") button = Button::minimise;
    if (name == "maximize") button = Button::maximise;
    if (button && std::find(out.begin(), out.end(), *button) == out.end()) out.push_back(*button);
  }
  return out;
}

}  // namespace

WindowButtonLayout WindowButtonLayout::parse(std::string_view layout) {
  const auto colon = layout.find(':');
  WindowButtonLayout out;
  if (colon == std::string_view::npos) {
    out.left = buttonsIn(layout);
  } else {
    out.left = buttonsIn(layout.substr(0, colon));
    out.right = buttonsIn(layout.substr(colon + 1));
  }
  // A button named on both sides stands where it is first named.
  std::erase_if(out.right, [&](Button b) { return std::find(out.left.begin(), out.left.end(), b) != out.left.end(); });
  return out;
}

WindowButtonLayout WindowButtonLayout::standard() { return {{}, {Button::minimise, Button::maximise, Button::close}}; }

WindowButtonLayout WindowButtonLayout::desktop() {
  const auto set = GSettingsReader::readString("org.gnome.desktop.wm.preferences", "button-layout");
  if (!set || set->empty()) return standard();
  return parse(*set);
}

std::vector<WindowButtonLayout::Placed> WindowButtonLayout::place(const std::vector<Button>& shown, double width,
                                                                  double size, double inset, double pitch) const {
  const auto isShown = [&](Button b) { return std::find(shown.begin(), shown.end(), b) != shown.end(); };
  std::vector<Button> leftSide, rightSide;
  for (Button b : left)
    if (isShown(b)) leftSide.push_back(b);
  for (Button b : right)
    if (isShown(b)) rightSide.push_back(b);
  // Every window keeps a way to close it, whatever the setting says.
  const bool closePlaced = std::find(left.begin(), left.end(), Button::close) != left.end() ||
                           std::find(right.begin(), right.end(), Button::close) != right.end();
  if (!closePlaced && isShown(Button::close)) rightSide.push_back(Button::close);
  std::vector<Placed> out;
  for (std::size_t i = 0; i < leftSide.size(); ++i) out.push_back({leftSide[i], inset + pitch * double(i)});
  const double firstRight = width - inset - size - pitch * double(rightSide.empty() ? 0 : rightSide.size() - 1);
  for (std::size_t i = 0; i < rightSide.size(); ++i) out.push_back({rightSide[i], firstRight + pitch * double(i)});
  return out;
}

HouseButton* makeWindowButton(Button kind, QWidget* parent) {
  using Glyph = HouseButtonStyle::Glyph;
  const Glyph glyph = kind == Button::close      ? Glyph::close
                      : kind == Button::minimise ? Glyph::minimise
                                                 : Glyph::maximise;
  auto* button = new HouseButton(QString(), HouseButtonStyle::windowControl(glyph), parent);
  button->setAccessibleName(kind == Button::close      ? QStringLiteral("Close")
                            : kind == Button::minimise ? QStringLiteral("Minimise")
                                                       : QStringLiteral("Maximise"));
  button->setToolTip(button->accessibleName());
  button->setProperty("windowButtonKind", static_cast<int>(kind));
  button->setFixedSize(windowButtonSize, windowButtonSize);
  return button;
}

Button windowButtonKind(const QAbstractButton* button) {
  return static_cast<Button>(button->property("windowButtonKind").toInt());
}

}  // namespace quorvale
