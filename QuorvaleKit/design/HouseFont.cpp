#include "QuorvaleKit/design/HouseFont.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>
#include <mutex>

namespace quorvale::HouseFont {
namespace {

constexpr auto interFamily = "Inter";
constexpr auto fallbackFamily = "DejaVu Sans";
constexpr auto interFolder = "/usr/share/fonts/opentype/inter";

bool interKnown() { return QFontDatabase::families().contains(QLatin1String(interFamily)); }

}  // namespace

bool ensureLoaded() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    if (!interKnown()) {
      const QDir folder(QString::fromLatin1(interFolder));
      // Upright faces only: the house never draws italics.
      for (const QString& file : folder.entryList({"Inter-*.otf", "Inter-*.ttf"}, QDir::Files)) {
        if (file.contains(QLatin1String("Italic"))) continue;
        QFontDatabase::addApplicationFont(folder.filePath(file));
      }
    }
    available = interKnown();
  });
  return available;
}

QString family() { return QString::fromLatin1(ensureLoaded() ? interFamily : fallbackFamily); }

QFont::Weight qtWeight(HouseWeight weight) {
  switch (weight) {
    case HouseWeight::regular:
      return QFont::Normal;
    case HouseWeight::medium:
      return QFont::Medium;
    case HouseWeight::semibold:
      return QFont::DemiBold;
    case HouseWeight::bold:
      return QFont::Bold;
    case HouseWeight::heavy:
      return QFont::ExtraBold;
  }
  return QFont::Normal;
}

QFont font(double pixelSize, HouseWeight weight) {
  QFont f(family());
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setHintingPreference(QFont::PreferNoHinting);
  // Pixels, not points: a design size is a logical pixel whatever the screen's DPI.
  f.setPixelSize(std::max(1, qRound(pixelSize)));
  f.setWeight(qtWeight(weight));
  return f;
}

double wrappedText(const QString& text, const QFont& font, double width, double extra, QPainter* painter,
                   QPointF origin, bool centred) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  int lines = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(centred ? (width - line.naturalTextWidth()) / 2 : 0, y));
    y += line.height() + extra;
    ++lines;
  }
  layout.endLayout();
  if (painter) layout.draw(painter, origin);
  return lines > 0 ? y - extra : 0;
}

}  // namespace quorvale::HouseFont
