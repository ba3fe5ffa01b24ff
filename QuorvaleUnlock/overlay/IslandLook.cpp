#include "QuorvaleUnlock/overlay/IslandLook.h"

#include <algorithm>

#include "QuorvaleKit/design/HouseShape.h"

namespace quorvale {

namespace OverlayRootRules {

IslandLook look(const OverlayPhase& phase) {
  using K = OverlayPhase::Kind;
  switch (phase.kind) {
    case K::hidden:
    case K::closed:
      return IslandLook::closed();
    case K::scanning:
    case K::prompt:
      return IslandLook::scanning();
    case K::success:
      return IslandLook::success();
    case K::leaving:
      return IslandLook::leaving();
    case K::failure:
      break;
  }
  const UnlockFailure failure = phase.failure.value_or(UnlockFailure::notRecognised());
  // The reason texts of the camera and the typist are for the log, never for the lock screen.
  switch (failure.kind) {
    case UnlockFailure::Kind::cameraUnavailable:
      return IslandLook::failure("Camera unavailable");
    case UnlockFailure::Kind::typingFailed:
      return IslandLook::failure("Couldn\u2019t type");
    case UnlockFailure::Kind::notRecognised:
    case UnlockFailure::Kind::notLive:
      return IslandLook::failure("Not recognised");
    case UnlockFailure::Kind::passwordRejected:
      return IslandLook::failure("Password not accepted");
    case UnlockFailure::Kind::needsAccessibility:
      return IslandLook::failure("Needs permission");
  }
  return IslandLook::failure("Not recognised");
}

IslandContent content(const OverlayPhase& phase) {
  IslandContent c{look(phase), std::nullopt};
  if (phase.kind == OverlayPhase::Kind::prompt) c.hint = std::string(headTurnHint);
  return c;
}

}  // namespace OverlayRootRules

QPainterPath IslandShape::path(const QRectF& rect) const {
  const double W = rect.width();
  const double H = rect.height();
  const double f = std::max(std::min({flare, W * 0.25, H * 0.5}), 0.0);
  if (f < 0.5) return continuousRoundedRect(rect, std::min({bottomRadius, H / 2, W / 2}));
  const double rb = std::max(std::min({bottomRadius, (W - 2 * f) / 2, H - f}), 0.0);
  const double left = rect.left() + f;
  const double right = rect.right() - f;
  const double top = rect.top();
  const double bottom = rect.bottom();
  QPainterPath p;
  p.moveTo(rect.left(), top);
  p.quadTo(left, top, left, top + f);
  p.lineTo(left, bottom - rb);
  p.quadTo(left, bottom, left + rb, bottom);
  p.lineTo(right - rb, bottom);
  p.quadTo(right, bottom, right, bottom - rb);
  p.lineTo(right, top + f);
  p.quadTo(right, top, rect.right(), top);
  p.closeSubpath();
  return p;
}

namespace NotchIsland {

QSizeF islandSize(const IslandLook& look, const OverlayLayout& layout, bool hovering) {
  if (!look.isOpen()) {
    if (!layout.hasNotch) return {OverlayLayout::closedPill.width, OverlayLayout::closedPill.height};
    return {layout.closedSize.width, layout.closedSize.height};
  }
  const Size open = layout.openSize();
  QSizeF size(open.width, open.height);
  if (look.kind == IslandLook::Kind::failure && hovering) size += QSizeF(hoverGrowWidth, hoverGrowHeight);
  return size;
}

NotchIslandDescription describe(const IslandLook& look, const std::optional<std::string>& hint,
                                const OverlayLayout& layout, bool hovering) {
  NotchIslandDescription d;
  d.islandSize = islandSize(look, layout, hovering);
  const bool open = look.isOpen();
  const bool notch = layout.hasNotch;
  if (open) {
    d.shape = {notch ? 12.0 : 0.0, notch ? 26.0 : 30.0};
    d.shadowOpacity = 0.35;
  } else {
    d.shape = {notch ? 7.0 : 0.0, notch ? 10.0 : OverlayLayout::closedPill.height / 2};
    d.shadowOpacity = 0;
  }
  d.frameSize = QSizeF(d.islandSize.width() + 2 * d.shape.flare, d.islandSize.height());
  d.showsContent = open;
  if (!open) return d;
  // Nothing is drawn behind the notch itself.
  const double behindNotch = notch ? layout.closedSize.height : 0;
  d.contentRect = QRectF(d.shape.flare, behindNotch, d.islandSize.width(), d.islandSize.height() - behindNotch);
  d.contentBottomPadding = notch ? 4 : 0;
  if (look.kind == IslandLook::Kind::failure) {
    d.text = hovering ? std::string(OverlayRootRules::retryTitle) : look.title;
    d.textOpacity = hovering ? 0.92 : 0.6;
  } else if (look.kind == IslandLook::Kind::scanning && hint) {
    d.text = *hint;
    d.textOpacity = 0.6;
    d.textMayShrink = true;
  }
  return d;
}

}  // namespace NotchIsland

}  // namespace quorvale
