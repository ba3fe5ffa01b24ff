#pragma once
// System-glass surfaces: the system glass recipe where the desktop offers one, a translucent
// material with a rounded clip otherwise. Both recipes are plain data; the choice is made at run time.

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "QuorvaleKit/design/Appearance.h"

class QPainter;

namespace quorvale {

enum class GlassClarity { regular, clear };

// The materials of the fallback recipe. Without blur each is a translucent fill.
enum class GlassMaterial { hudWindow, thin, ultraThin, regular };
QColor materialFill(GlassMaterial material, Appearance appearance);

// Whether the desktop gives us a system glass. Linux desktops offer none to a client today.
bool systemGlassAvailable();

struct GlassRecipe {
  enum class Kind { systemGlass, material };
  Kind kind = Kind::material;
  GlassClarity style = GlassClarity::regular;  // systemGlass: the glass style
  std::optional<GlassMaterial> material;       // material: the fill
  std::optional<QColor> tint;                  // systemGlass: a tint over the glass
  std::optional<QColor> border;                // material: inner border colour
  double borderWidth = 0;
  double cornerRadius = 0;
  bool operator==(const GlassRecipe&) const = default;
};

// The dark tint of clear glass that dims in dark mode: white 0.04 at alpha 0.42, only when dark.
std::optional<QColor> adaptiveGlassTint(bool dimsInDarkMode, Appearance appearance);

// `SystemGlass`: the hosted glass (its tint follows `adaptiveGlassTint` for clear glass) or the
// HUD-window material clipped to the radius, whatever the clarity.
GlassRecipe systemGlassRecipe(bool systemGlass, double cornerRadius, GlassClarity clarity, Appearance appearance);
// The glass background modifier: regular or clear glass; else thin / ultra-thin material with a
// white 0.18 inner border of 1.
GlassRecipe glassBackgroundRecipe(bool systemGlass, double cornerRadius, GlassClarity clarity);
// The card glass: tinted black 0.32 (dark) or white 0.62 (light); else the regular material with a
// white inner border of 0.12 (dark) or 0.4 (light).
GlassRecipe cardGlassRecipe(bool systemGlass, double cornerRadius, Appearance appearance);

void paintGlassRecipe(QPainter& painter, const GlassRecipe& recipe, const QRectF& rect, Appearance appearance);

// The state a hosted glass view holds, and the rule that an update writes only what changed.
struct SystemGlassState {
  double cornerRadius = 0;
  GlassClarity style = GlassClarity::regular;
  bool dimsInDarkMode = false;
  std::optional<QColor> tint;
  bool clipped = false;  // material: the rounded clip is set

  enum class Write { cornerRadius, style, dimsInDarkMode, tint, clip };
  // Applies an update for the given recipe kind; returns the properties it had to write.
  std::vector<Write> update(bool systemGlass, double radius, GlassClarity clarity, Appearance appearance);
  // An appearance change: only the tint may follow.
  std::vector<Write> appearanceChanged(Appearance appearance);
};

// The glass view itself: keeps its state, repaints when the appearance changes.
class SystemGlass : public QWidget {
  Q_OBJECT
 public:
  SystemGlass(double cornerRadius, GlassClarity clarity, QWidget* parent = nullptr);
  void set(double cornerRadius, GlassClarity clarity);
  const SystemGlassState& state() const { return state_; }
  // How many property writes the updates so far made (an identical update makes none).
  int writeCount() const { return writes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SystemGlassState state_;
  GlassClarity clarity_;
  int writes_ = 0;
  std::optional<Appearance> lastAppearance_;
};

}  // namespace quorvale
