#pragma once
// The house symbols: every symbol name the windows use, drawn in code on a 24-unit grid,
// and a fallback glyph for a name we do not know.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace quorvale {

namespace Symbols {

bool contains(const QString& name);
QStringList names();
// Draws `name` fitted into `box` (kept square and centred) in `colour`; `weight` scales the line
// (1 regular, about 1.3 semibold). An unknown name draws the fallback glyph.
void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour, double weight = 1.0);
// The symbol's outline on the 24-unit grid: strokes already widened, ready to fill.
QPainterPath outline(const QString& name, double weight = 1.0);

}  // namespace Symbols
}  // namespace quorvale
