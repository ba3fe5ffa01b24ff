#pragma once
// The house face: Inter from the system's fonts, sizes in logical pixels, regular to heavy.
// DejaVu Sans stands in where Inter is not installed.

#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace quorvale {

enum class HouseWeight { regular, medium, semibold, bold, heavy };

namespace HouseFont {

// Makes sure Inter is known to Qt (adds the installed files when fontconfig has not).
// Returns whether Inter is available. Safe to call again; needs a QGuiApplication.
bool ensureLoaded();
// The family every house view draws with: "Inter", or the fallback when it is missing.
QString family();
QFont font(double pixelSize, HouseWeight weight = HouseWeight::regular);
QFont::Weight qtWeight(HouseWeight weight);

// Plain text wrapped at `width` (at word boundaries, anywhere within a longer word) with `extra`
// between lines, each line centred when asked; drawn at `origin` when a painter is given.
// Returns the lines' height: 0 when there is none.
double wrappedText(const QString& text, const QFont& font, double width, double extra = 0, QPainter* painter = nullptr,
                   QPointF origin = {}, bool centred = false);

}  // namespace HouseFont
}  // namespace quorvale
