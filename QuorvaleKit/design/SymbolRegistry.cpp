#include "QuorvaleKit/design/SymbolRegistry.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quorvale::Symbols {
namespace {

// A symbol is a stroked part (lines, drawn with the weight) and a filled part.
struct Parts {
  QPainterPath stroked;
  QPainterPath filled;
  QPainterPath cut;  // removed from the filled part (white-on-colour details)
};

using Builder = std::function<void(Parts&)>;

QPainterPath circle(double cx, double cy, double r) {
  QPainterPath p;
  p.addEllipse(QPointF(cx, cy), r, r);
  return p;
}

QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath p;
  bool first = true;
  for (const QPointF& pt : points) {
    if (first)
      p.moveTo(pt);
    else
      p.lineTo(pt);
    first = false;
  }
  return p;
}

QPainterPath roundRect(double x, double y, double w, double h, double r) {
  QPainterPath p;
  p.addRoundedRect(QRectF(x, y, w, h), r, r);
  return p;
}

void checkmark(QPainterPath& p) { p.addPath(polyline({{6, 12.5}, {10.2, 16.6}, {18, 7.6}})); }

void lockBody(Parts& s, bool open, bool filled) {
  (filled ? s.filled : s.stroked).addPath(roundRect(5.5, 10.5, 13, 10, 2));
  QPainterPath shackle;
  shackle.moveTo(8.5, 10.5);
  shackle.lineTo(8.5, 7.5);
  shackle.arcTo(QRectF(8.5, 3.5, 7, 7), 180, -180);
  shackle.lineTo(15.5, open ? 5 : 10.5);
  if (open) shackle.translate(5.5, -1.5);
  s.stroked.addPath(shackle);
}

void personHead(Parts& s, bool filled) {
  if (filled) {
    s.filled.addPath(circle(12, 12, 10));
    s.cut.addPath(circle(12, 9.5, 3.4));
    QPainterPath body;
    body.moveTo(5.8, 18.6);
    body.cubicTo(7, 15.3, 9.3, 14.2, 12, 14.2);
    body.cubicTo(14.7, 14.2, 17, 15.3, 18.2, 18.6);
    body.closeSubpath();
    s.cut.addPath(body);
    return;
  }
  s.stroked.addPath(circle(12, 12, 9.5));
  s.stroked.addPath(circle(12, 9.5, 3.2));
  QPainterPath body;
  body.moveTo(6, 18.8);
  body.cubicTo(7.2, 15.6, 9.4, 14.4, 12, 14.4);
  body.cubicTo(14.6, 14.4, 16.8, 15.6, 18, 18.8);
  s.stroked.addPath(body);
}

void shield(Parts& s, bool filled) {
  QPainterPath p;
  p.moveTo(12, 2.8);
  p.lineTo(19.5, 5.6);
  p.lineTo(19.5, 11.5);
  p.cubicTo(19.5, 16.2, 16.4, 19.6, 12, 21.4);
  p.cubicTo(7.6, 19.6, 4.5, 16.2, 4.5, 11.5);
  p.lineTo(4.5, 5.6);
  p.closeSubpath();
  (filled ? s.filled : s.stroked).addPath(p);
}

void gear(Parts& s, bool filled) {
  QPainterPath teeth;
  constexpr int count = 8;
  for (int i = 0; i < count; ++i) {
    QPainterPath tooth = roundRect(10.3, 1.8, 3.4, 5, 0.8);
    QTransform t;
    t.translate(12, 12).rotate(360.0 / count * i).translate(-12, -12);
    teeth.addPath(t.map(tooth));
  }
  QPainterPath body = circle(12, 12, 7.6).united(teeth);
  if (filled) {
    s.filled.addPath(body);
    s.cut.addPath(circle(12, 12, 3));
  } else {
    s.stroked.addPath(body.simplified());
    s.stroked.addPath(circle(12, 12, 3));
  }
}

const std::map<QString, Builder>& builders() {
  static const std::map<QString, Builder> table{
      {"checkmark", [](Parts& s) { checkmark(s.stroked); }},
      {"checkmark.circle.fill",
       [](Parts& s) {
         s.filled.addPath(circle(12, 12, 10));
         QPainterPathStroker st;
         st.setWidth(2.2);
         st.setCapStyle(Qt::RoundCap);
         st.setJoinStyle(Qt::RoundJoin);
         QPainterPath m;
         m.addPath(polyline({{7.5, 12.4}, {10.6, 15.4}, {16.5, 8.8}}));
         s.cut.addPath(st.createStroke(m));
       }},
      {"xmark.circle.fill",
       [](Parts& s) {
         s.filled.addPath(circle(12, 12, 10));
         QPainterPathStroker st;
         st.setWidth(2.2);
         st.setCapStyle(Qt::RoundCap);
         QPainterPath m = polyline({{8.5, 8.5}, {15.5, 15.5}});
         m.addPath(polyline({{15.5, 8.5}, {8.5, 15.5}}));
         s.cut.addPath(st.createStroke(m));
       }},
      {"chevron.right",
       [](Parts& s) {
         s.stroked.addPath(polyline({{9, 5}, {16, 12}, {9, 19}}));
       }},
      {"chevron.left",
       [](Parts& s) {
         s.stroked.addPath(polyline({{15, 5}, {8, 12}, {15, 19}}));
       }},
      {"chevron.up.chevron.down",
       [](Parts& s) {
         s.stroked.addPath(polyline({{7.5, 9.5}, {12, 5}, {16.5, 9.5}}));
         s.stroked.addPath(polyline({{7.5, 14.5}, {12, 19}, {16.5, 14.5}}));
       }},
      {"arrow.up",
       [](Parts& s) {
         s.stroked.addPath(polyline({{12, 20}, {12, 4.5}}));
         s.stroked.addPath(polyline({{5.5, 11}, {12, 4.5}, {18.5, 11}}));
       }},
      {"arrow.counterclockwise",
       [](Parts& s) {
         QPainterPath arc;
         arc.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 150);
         arc.arcTo(QRectF(4.5, 4.5, 15, 15), 150, -300);
         s.stroked.addPath(arc);
         s.stroked.addPath(polyline({{4.2, 3.8}, {5.5, 8.3}, {10, 7.2}}));
       }},
      {"plus",
       [](Parts& s) {
         s.stroked.addPath(polyline({{12, 4.5}, {12, 19.5}}));
         s.stroked.addPath(polyline({{4.5, 12}, {19.5, 12}}));
       }},
      {"ellipsis",
       [](Parts& s) {
         for (double x : {5.5, 12.0, 18.5}) s.filled.addPath(circle(x, 12, 1.9));
       }},
      {"exclamationmark",
       [](Parts& s) {
         s.stroked.addPath(polyline({{12, 4}, {12, 14.5}}));
         s.filled.addPath(circle(12, 19.5, 1.7));
       }},
      {"exclamationmark.triangle",
       [](Parts& s) {
         QPainterPath t;
         t.moveTo(12, 3.5);
         t.lineTo(21.5, 20);
         t.lineTo(2.5, 20);
         t.closeSubpath();
         s.stroked.addPath(t);
         s.stroked.addPath(polyline({{12, 9}, {12, 14}}));
         s.filled.addPath(circle(12, 17, 1.2));
       }},
      {"exclamationmark.shield",
       [](Parts& s) {
         shield(s, false);
         s.stroked.addPath(polyline({{12, 7.5}, {12, 13}}));
         s.filled.addPath(circle(12, 16.2, 1.2));
       }},
      {"info.circle",
       [](Parts& s) {
         s.stroked.addPath(circle(12, 12, 9.5));
         s.stroked.addPath(polyline({{12, 11}, {12, 17}}));
         s.filled.addPath(circle(12, 7.6, 1.3));
       }},
      {"magnifyingglass",
       [](Parts& s) {
         s.stroked.addPath(circle(10.5, 10.5, 6));
         s.stroked.addPath(polyline({{15, 15}, {20, 20}}));
       }},
      {"lock", [](Parts& s) { lockBody(s, false, false); }},
      {"lock.open", [](Parts& s) { lockBody(s, true, true); }},
      {"lock.shield",
       [](Parts& s) {
         shield(s, false);
         s.stroked.addPath(roundRect(9, 11, 6, 5, 1));
         QPainterPath sh;
         sh.moveTo(10.2, 11);
         sh.lineTo(10.2, 9.6);
         sh.arcTo(QRectF(10.2, 7.8, 3.6, 3.6), 180, -180);
         sh.lineTo(13.8, 11);
         s.stroked.addPath(sh);
       }},
      {"lock.shield.fill",
       [](Parts& s) {
         shield(s, true);
         s.cut.addPath(roundRect(9, 11, 6, 5, 1));
         QPainterPathStroker st;
         st.setWidth(1.4);
         QPainterPath sh;
         sh.moveTo(10.2, 11);
         sh.lineTo(10.2, 9.6);
         sh.arcTo(QRectF(10.2, 7.8, 3.6, 3.6), 180, -180);
         sh.lineTo(13.8, 11);
         s.cut.addPath(st.createStroke(sh));
       }},
      {"key",
       [](Parts& s) {
         s.stroked.addPath(circle(8, 12, 4));
         s.stroked.addPath(polyline({{12, 12}, {21, 12}, {21, 15}}));
         s.stroked.addPath(polyline({{17.5, 12}, {17.5, 14.5}}));
       }},
      {"key.fill",
       [](Parts& s) {
         s.filled.addPath(circle(8, 12, 5));
         s.cut.addPath(circle(6.5, 12, 1.4));
         s.filled.addPath(roundRect(11, 10.8, 10.5, 2.4, 0.6));
         s.filled.addPath(roundRect(19, 10.8, 2.5, 5.2, 0.6));
         s.filled.addPath(roundRect(16, 10.8, 2.2, 4.2, 0.6));
       }},
      {"camera",
       [](Parts& s) {
         QPainterPath body = roundRect(2.5, 7, 19, 13, 2.5);
         body.addRect(8, 4.5, 8, 3);
         s.stroked.addPath(body.simplified());
         s.stroked.addPath(circle(12, 13.3, 3.8));
       }},
      {"camera.fill",
       [](Parts& s) {
         QPainterPath body = roundRect(2.5, 7, 19, 13, 2.5);
         body.addPath(roundRect(8, 4.5, 8, 4, 1.2));
         s.filled.addPath(body.simplified());
         s.cut.addPath(circle(12, 13.3, 4.4));
         s.filled.addPath(circle(12, 13.3, 2.8));
       }},
      {"person.crop.circle", [](Parts& s) { personHead(s, false); }},
      {"person.crop.circle.fill", [](Parts& s) { personHead(s, true); }},
      {"person.crop.circle.badge.plus",
       [](Parts& s) {
         personHead(s, false);
         s.stroked.addPath(polyline({{19.5, 15.5}, {19.5, 22.5}}));
         s.stroked.addPath(polyline({{16, 19}, {23, 19}}));
       }},
      {"gearshape", [](Parts& s) { gear(s, false); }},
      {"gearshape.fill", [](Parts& s) { gear(s, true); }},
      {"hammer.fill",
       [](Parts& s) {
         QTransform t;
         t.translate(12, 12).rotate(-45).translate(-12, -12);
         s.filled.addPath(t.map(roundRect(10.8, 8, 2.4, 14, 1)));
         s.filled.addPath(t.map(roundRect(6, 3, 12, 5, 1.2)));
       }},
      {"hand.wave",
       [](Parts& s) {
         QPainterPath palm;
         palm.moveTo(8, 20);
         palm.cubicTo(5, 17, 4.5, 14, 5.5, 11.5);
         palm.moveTo(8, 20);
         palm.lineTo(14, 20);
         palm.cubicTo(17, 18, 19, 15, 18.5, 11);
         s.stroked.addPath(palm);
         for (double x : {8.0, 11.0, 14.0}) s.stroked.addPath(polyline({{x, 14}, {x + 1, 4.5}}));
         s.stroked.addPath(polyline({{17, 14}, {18.5, 8}}));
       }},
      {"touchid",
       [](Parts& s) {
         for (double r : {3.0, 6.0, 9.0}) {
           QPainterPath arc;
           arc.arcMoveTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 200);
           arc.arcTo(QRectF(12 - r, 12 - r, 2 * r, 2 * r), 200, -220);
           s.stroked.addPath(arc);
         }
         s.stroked.addPath(polyline({{12, 12}, {12, 17}}));
       }},
      {"switch.2",
       [](Parts& s) {
         s.stroked.addPath(polyline({{4, 8}, {20, 8}}));
         s.stroked.addPath(polyline({{4, 16}, {20, 16}}));
         s.filled.addPath(circle(8, 8, 2.8));
         s.filled.addPath(circle(16, 16, 2.8));
       }},
      {"character.cursor.ibeam",
       [](Parts& s) {
         QPainterPath a;
         a.moveTo(3, 18);
         a.lineTo(7.5, 6);
         a.lineTo(12, 18);
         a.moveTo(4.6, 14);
         a.lineTo(10.4, 14);
         s.stroked.addPath(a);
         s.stroked.addPath(polyline({{17.5, 4.5}, {17.5, 19.5}}));
         s.stroked.addPath(polyline({{15, 4.5}, {20, 4.5}}));
         s.stroked.addPath(polyline({{15, 19.5}, {20, 19.5}}));
       }},
      {"eye",
       [](Parts& s) {
         QPainterPath e;
         e.moveTo(2.5, 12);
         e.cubicTo(6, 6, 18, 6, 21.5, 12);
         e.cubicTo(18, 18, 6, 18, 2.5, 12);
         s.stroked.addPath(e);
         s.filled.addPath(circle(12, 12, 3));
       }},
      {"display",
       [](Parts& s) {
         s.stroked.addPath(roundRect(3, 4.5, 18, 12, 1.5));
         s.stroked.addPath(polyline({{9, 20}, {15, 20}}));
       }},
      {"internaldrive",
       [](Parts& s) {
         s.stroked.addPath(roundRect(3, 7, 18, 10, 2));
         s.filled.addPath(circle(17.5, 12, 1.1));
       }},
      {"power",
       [](Parts& s) {
         QPainterPath arc;
         arc.arcMoveTo(QRectF(4.5, 5, 15, 15), 60);
         arc.arcTo(QRectF(4.5, 5, 15, 15), 60, -300);
         s.stroked.addPath(arc);
         s.stroked.addPath(polyline({{12, 3}, {12, 11}}));
       }},
      // The space bar's mark: a wide open bracket.
      {"space",
       [](Parts& s) {
         s.stroked.addPath(polyline({{3.5, 10}, {3.5, 15.5}, {20.5, 15.5}, {20.5, 10}}));
       }},
      // A person with open arms in a ring.
      {"accessibility",
       [](Parts& s) {
         s.stroked.addPath(circle(12, 12, 9.5));
         s.filled.addPath(circle(12, 7.2, 1.6));
         s.stroked.addPath(polyline({{7, 10}, {12, 11}, {17, 10}}));
         s.stroked.addPath(polyline({{12, 11}, {12, 14}}));
         s.stroked.addPath(polyline({{9.5, 18}, {12, 14}, {14.5, 18}}));
       }},
  };
  return table;
}

Parts fallbackParts() {
  // A dashed-looking rounded square with a question dot: clearly "missing", never mistaken for a symbol.
  Parts s;
  s.stroked.addPath(roundRect(4, 4, 16, 16, 3.5));
  QPainterPath q;
  q.moveTo(9.5, 10);
  q.cubicTo(9.5, 7, 14.5, 7, 14.5, 10);
  q.cubicTo(14.5, 12, 12, 12, 12, 14);
  s.stroked.addPath(q);
  s.filled.addPath(circle(12, 16.8, 1.1));
  return s;
}

Parts partsFor(const QString& name) {
  const auto& table = builders();
  const auto it = table.find(name);
  if (it == table.end()) return fallbackParts();
  Parts s;
  it->second(s);
  return s;
}

}  // namespace

bool contains(const QString& name) { return builders().count(name) > 0; }

QStringList names() {
  QStringList out;
  for (const auto& [name, builder] : builders()) out << name;
  return out;
}

namespace {
QPainterPath buildOutline(const QString& name, double weight) {
  const Parts s = partsFor(name);
  QPainterPathStroker stroker;
  stroker.setWidth(1.8 * weight);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  QPainterPath result = stroker.createStroke(s.stroked);
  result.setFillRule(Qt::WindingFill);
  QPainterPath filled = s.filled;
  filled.setFillRule(Qt::WindingFill);
  if (!s.cut.isEmpty()) filled = filled.subtracted(s.cut);
  return result.united(filled);
}
}  // namespace

QPainterPath outline(const QString& name, double weight) {
  // Stroking and the path unions are the costly part of a symbol, and views draw the same few
  // symbols at every repaint: each form is built once. Every unknown name shares the fallback.
  static std::mutex mutex;
  static std::map<std::pair<QString, double>, QPainterPath> built;
  const QString key = contains(name) ? name : QString();
  const std::lock_guard lock(mutex);
  if (built.size() > 512) built.clear();
  auto [it, inserted] = built.try_emplace({key, weight});
  if (inserted) {
    it->second = buildOutline(key, weight);
    // The path's bounds are computed lazily into its shared data: done here, under the lock.
    (void)it->second.boundingRect();
    (void)it->second.controlPointRect();
  }
  return it->second;
}

void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour, double weight) {
  const double side = std::min(box.width(), box.height());
  if (side <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  painter.fillPath(outline(name, weight), colour);
  painter.restore();
}

}  // namespace quorvale::Symbols
