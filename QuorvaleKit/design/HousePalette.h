#pragma once
// The house's one colour registry: every colour any house view draws is a named token here, each a
// light and a dark value resolved when drawn. Built once on first read (thread-safe), never changed.

#include <QColor>
#include <array>
#include <optional>
#include <string_view>

#include "QuorvaleKit/design/Appearance.h"

class QWidget;

namespace quorvale {

// A colour with a light and a dark value; `plain` colours are the same in both.
class DynamicColour {
 public:
  constexpr DynamicColour() = default;
  DynamicColour(QColor light, QColor dark) : light_(light), dark_(dark), plain_(false) {}
  static DynamicColour plain(QColor colour) {
    DynamicColour c(colour, colour);
    c.plain_ = true;
    return c;
  }

  // nullopt stands for a drawing appearance that is neither light nor dark: it gets the light value.
  QColor resolve(std::optional<Appearance> appearance) const;
  QColor resolve(const QWidget* widget) const;
  const QColor& light() const { return light_; }
  const QColor& dark() const { return dark_; }
  bool isPlain() const { return plain_; }
  bool operator==(const DynamicColour&) const = default;

 private:
  QColor light_;
  QColor dark_;
  bool plain_ = true;
};

// sRGB 0-255 components with an opacity, the way the palette is written down.
QColor srgb(int r, int g, int b, double opacity = 1.0);
QColor whiteAt(double opacity);
QColor blackAt(double opacity);
// `a` moved towards `b` by `t` (clamped to 0...1), alpha included: the blend of an animated state.
QColor mixColour(const QColor& a, const QColor& b, double t);

namespace House {

// The one rule: dark appearances get the dark colour, every other one the light colour.
QColor resolvedColor(std::optional<Appearance> appearance, const QColor& dark, const QColor& light);
// A new two-appearance colour, light value first. Not cached: keep it if you read it often.
DynamicColour dynamic(const QColor& light, const QColor& dark);

const DynamicColour& accent();
const DynamicColour& ink();
const DynamicColour& inkSecondary();
const DynamicColour& glassFill();
const DynamicColour& glassTint();
const DynamicColour& glassRim();
const DynamicColour& glassShadow();
const DynamicColour& glassEdge();
const DynamicColour& glassHighlight();
const DynamicColour& moduleFill();
const DynamicColour& moduleHover();
const DynamicColour& modulePressed();
const DynamicColour& moduleStroke();
const DynamicColour& moduleShadow();
const DynamicColour& neutralTint();
const DynamicColour& track();
const DynamicColour& well();
const DynamicColour& accentShadow();
const DynamicColour& hoverFill();

struct NamedToken {
  std::string_view name;
  const DynamicColour& (*token)();
};
// The nineteen core tokens, in declaration order (the gallery's swatch sheet and the tests walk it).
const std::array<NamedToken, 19>& allTokens();

// The rest of the house's colours, by what they paint.
const DynamicColour& onAccent();         // ink and glyphs on the accent and on coloured tiles
const DynamicColour& accentHighlight();  // the lit top edge of an accent pill
const DynamicColour& tileHighlight();    // the lit top edge of a coloured tile
const DynamicColour& iconHighlight();    // the lit top edge of a sidebar icon
const DynamicColour& knob();
const DynamicColour& knobShadow();
const DynamicColour& knobRim();
const DynamicColour& selectedWell();    // a row's symbol well while the row is selected
const DynamicColour& checkRing();       // an unticked check mark's ring
const DynamicColour& mask();            // opaque ink for alpha masks
const DynamicColour& fallbackWindow();  // the window colour assumed without a GUI application
const DynamicColour& opaqueBase();      // under a glass that must not show what lies behind it
const DynamicColour& frost();
const DynamicColour& panelShadow();
const DynamicColour& materialHud();
const DynamicColour& materialThin();
const DynamicColour& materialUltraThin();
const DynamicColour& materialRegular();
const DynamicColour& systemGlassDim();  // what darkens clear system glass in the dark
const DynamicColour& glassBorder();
const DynamicColour& cardGlassTint();
const DynamicColour& cardGlassBorder();
const DynamicColour& guideShadow();
const DynamicColour& markInk();
const DynamicColour& markInkSecondary();
const DynamicColour& markTileTop();
const DynamicColour& markTileBottom();
const DynamicColour& desktopFlat();  // the desktop when it has no picture
const DynamicColour& menuBarInk();   // resolved by the panel's appearance, not the window's
const DynamicColour& tileOff();      // a coloured tile whose feature is off
const DynamicColour& statusDotRing();
const DynamicColour& island();
const DynamicColour& islandShadow();
const DynamicColour& islandText();
const DynamicColour& warningInk();
const DynamicColour& coil();  // the eye glyph's own blue, the same in both appearances
// The dawn picture's gradient stops: the sky's six, then each hill's two, front to back.
const std::array<QColor, 16>& dawnStops();

// The settings window's colours. Its accent is the house accent.
namespace Settings {
const DynamicColour& ink();
const DynamicColour& inkSecondary();
const DynamicColour& inkTertiary();
const DynamicColour& inkQuaternary();
const DynamicColour& inkDisabled();
const DynamicColour& accent();
const DynamicColour& green();
const DynamicColour& orange();
const DynamicColour& red();
const DynamicColour& divider();
const DynamicColour& groupFill();
const DynamicColour& groupStroke();
const DynamicColour& buttonFill();
const DynamicColour& buttonStroke();
const DynamicColour& fieldFill();
const DynamicColour& canvas();
const DynamicColour& surface();
const DynamicColour& toolbarFill();
const DynamicColour& toolbarStroke();
const DynamicColour& selectionFill();
// Every token above by name, in that order (the gallery and the tests walk it).
const std::array<NamedToken, 20>& allTokens();
const DynamicColour& groupShadow();
const DynamicColour& buttonShadow();
const DynamicColour& acknowledgementsSurface();
// The sidebar's section tiles (the faces section's is the accent).
const DynamicColour& sectionGrey();
const DynamicColour& sectionTeal();
const DynamicColour& sectionGreen();
const DynamicColour& sectionIndigo();
const DynamicColour& sectionGraphite();
}  // namespace Settings

// The welcome window's colours. Its accent is the house accent.
namespace Welcome {
const DynamicColour& ink();
const DynamicColour& inkSecondary();
const DynamicColour& inkTertiary();
const DynamicColour& inkFaint();
const DynamicColour& accent();
const DynamicColour& accentTint();
const DynamicColour& accentRing();
const DynamicColour& card();
const DynamicColour& cardRim();
const DynamicColour& boxFill();
const DynamicColour& boxStroke();
// The same in both appearances; drawn at a low opacity under boxes.
const DynamicColour& boxShadow();
const DynamicColour& hairline();
const DynamicColour& quietFill();
const DynamicColour& fieldFill();
const DynamicColour& track();
const DynamicColour& dotPassed();
const DynamicColour& dotAhead();
const DynamicColour& warning();
const DynamicColour& warningText();
const DynamicColour& success();
const DynamicColour& successText();
const DynamicColour& successFill();
// The two fixed symbol colours of some card rows, the same in both appearances.
const DynamicColour& stepTeal();
const DynamicColour& stepIndigo();
const DynamicColour& toggleOff();
const DynamicColour& toggleKnobShadow();
const DynamicColour& pictureHeader();
const DynamicColour& keyCapShadow();
const DynamicColour& keyCapStroke();
const DynamicColour& enrolmentDisc();
const DynamicColour& enrolmentDotRim();
// The eye glyph's own blue.
QColor coilBlue();
}  // namespace Welcome

// The house welcome chrome's colours (dots, selected rows, status tiles).
namespace WelcomeChrome {
const DynamicColour& idleDot();
const DynamicColour& selectedFill();
const DynamicColour& green();
const DynamicColour& orange();
}  // namespace WelcomeChrome

}  // namespace House
}  // namespace quorvale
