#pragma once
// What the lock-screen island shows for each engine phase, and the island's geometry for a look:
// body size, shoulders, corner radius, shadow and the outline. Pure values, any thread.

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <string>

#include "QuorvaleUnlockCore/unlock/OverlayLayout.h"
#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

namespace quorvale {

struct IslandLook {
  enum class Kind { failure, closed, scanning, success, leaving };
  Kind kind = Kind::closed;
  std::string title;  // failures only

  static IslandLook failure(std::string title) { return {Kind::failure, std::move(title)}; }
  static IslandLook closed() { return {Kind::closed, {}}; }
  static IslandLook scanning() { return {Kind::scanning, {}}; }
  static IslandLook success() { return {Kind::success, {}}; }
  static IslandLook leaving() { return {Kind::leaving, {}}; }

  bool isOpen() const { return kind == Kind::scanning || kind == Kind::success || kind == Kind::failure; }
  friend bool operator==(const IslandLook&, const IslandLook&) = default;
};

// The island's look and the line under the glyph for one phase.
struct IslandContent {
  IslandLook look;
  std::optional<std::string> hint;
  friend bool operator==(const IslandContent&, const IslandContent&) = default;
};

namespace OverlayRootRules {
inline constexpr std::string_view headTurnHint = "Turn your head a little";
inline constexpr std::string_view retryTitle = "Try again";
IslandLook look(const OverlayPhase& phase);
IslandContent content(const OverlayPhase& phase);
}  // namespace OverlayRootRules

// The outline: a body hanging between two flared shoulders on the top edge, or a plain rounded
// rectangle when the shoulders are too small to draw.
struct IslandShape {
  double flare = 0;
  double bottomRadius = 0;
  QPainterPath path(const QRectF& rect) const;
  friend bool operator==(const IslandShape&, const IslandShape&) = default;
};

// Everything the island draws for its inputs, as values.
struct NotchIslandDescription {
  QSizeF islandSize;  // the body, between the shoulders
  IslandShape shape;
  double shadowOpacity = 0;
  QSizeF frameSize;           // the body plus both shoulders
  bool showsContent = false;  // glyph and text: open looks only
  QRectF contentRect;         // inside the frame, below the notch on a notched screen
  double contentBottomPadding = 0;
  std::optional<std::string> text;
  double textOpacity = 0;
  bool textMayShrink = false;
  friend bool operator==(const NotchIslandDescription&, const NotchIslandDescription&) = default;
};

namespace NotchIsland {
inline constexpr double glyphWidth = 42;
inline constexpr double glyphHeight = 38;
inline constexpr double contentSpacing = 5;
inline constexpr double textPointSize = 11.5;
inline constexpr double hoverGrowWidth = 6;
inline constexpr double hoverGrowHeight = 3;
inline constexpr double shadowRadius = 10;
inline constexpr double shadowOffsetY = 3;
inline constexpr double reducedMotionDuration = 0.16;
inline constexpr double contentDelay = 0.08;

QSizeF islandSize(const IslandLook& look, const OverlayLayout& layout, bool hovering);
NotchIslandDescription describe(const IslandLook& look, const std::optional<std::string>& hint,
                                const OverlayLayout& layout, bool hovering);
}  // namespace NotchIsland

}  // namespace quorvale
