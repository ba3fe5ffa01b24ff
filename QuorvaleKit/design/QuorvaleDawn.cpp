#include "QuorvaleKit/design/QuorvaleDawn.h"

#include <QPainter>
#include <QSvgRenderer>
#include <mutex>

#include "QuorvaleKit/design/HousePalette.h"

namespace quorvale {

std::unique_ptr<DawnImage> DawnImage::fromDocument(const QByteArray& svg) {
  auto renderer = std::make_unique<QSvgRenderer>(svg);
  if (!renderer->isValid()) return nullptr;
  const QSizeF size = renderer->viewBoxF().size();
  if (size.isEmpty()) return nullptr;
  std::unique_ptr<DawnImage> image(new DawnImage());
  image->renderer_ = std::move(renderer);
  image->size_ = size;
  return image;
}

DawnImage::~DawnImage() = default;

void DawnImage::paint(QPainter& painter, const QRectF& target) const { renderer_->render(&painter, target); }

QImage DawnImage::render(const QSize& pixels) const {
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p, QRectF(QPointF(0, 0), QSizeF(pixels)));
  return out;
}

namespace QuorvaleDawn {

QByteArray document() {
  // A night-blue sky turning pink and peach at the horizon, faint stars, a warm glow low on the right and five
  // layers of hills (Catmull-Rom ridges written as Béziers) with bands of mist between them.
  QByteArray svg = QByteArrayLiteral(
      R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="2560" height="1664" viewBox="0 0 2560 1664" preserveAspectRatio="xMidYMid slice">
<defs>
<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{stop0}"/><stop offset="0.28" stop-color="{stop1}"/><stop offset="0.48" stop-color="{stop2}"/><stop offset="0.6" stop-color="{stop3}"/><stop offset="0.68" stop-color="{stop4}"/><stop offset="0.74" stop-color="{stop5}"/></linearGradient>
<radialGradient id="sun" gradientUnits="userSpaceOnUse" cx="1640" cy="980" r="980"><stop offset="0" stop-color="rgb(255,222,180)" stop-opacity="0.95"/><stop offset="0.18" stop-color="rgb(255,196,160)" stop-opacity="0.6"/><stop offset="0.45" stop-color="rgb(240,150,170)" stop-opacity="0.25"/><stop offset="1" stop-color="rgb(240,150,170)" stop-opacity="0"/></radialGradient>
<linearGradient id="hill-0" gradientUnits="userSpaceOnUse" x1="0" y1="880" x2="0" y2="1664"><stop offset="0" stop-color="{stop6}"/><stop offset="1" stop-color="{stop7}"/></linearGradient>
<linearGradient id="hill-1" gradientUnits="userSpaceOnUse" x1="0" y1="1028" x2="0" y2="1664"><stop offset="0" stop-color="{stop8}"/><stop offset="1" stop-color="{stop9}"/></linearGradient>
<linearGradient id="hill-2" gradientUnits="userSpaceOnUse" x1="0" y1="1168" x2="0" y2="1664"><stop offset="0" stop-color="{stop10}"/><stop offset="1" stop-color="{stop11}"/></linearGradient>
<linearGradient id="hill-3" gradientUnits="userSpaceOnUse" x1="0" y1="1298" x2="0" y2="1664"><stop offset="0" stop-color="{stop12}"/><stop offset="1" stop-color="{stop13}"/></linearGradient>
<linearGradient id="hill-4" gradientUnits="userSpaceOnUse" x1="0" y1="1450" x2="0" y2="1664"><stop offset="0" stop-color="{stop14}"/><stop offset="1" stop-color="{stop15}"/></linearGradient>
<linearGradient id="mist" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="rgb(255,230,240)" stop-opacity="0"/><stop offset="0.6" stop-color="rgb(255,230,240)" stop-opacity="1"/><stop offset="1" stop-color="rgb(255,230,240)" stop-opacity="0"/></linearGradient>
</defs>
<rect width="2560" height="1664" fill="url(#sky)"/>
<path fill="#fff" opacity="0.3" d="M1.5 525a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M1314 660a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M1257.8 377a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0M1670.9 651a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0M107.4 479a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M267.8 370a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0M989.9 412a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0M1204.7 619a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0M2081 138a1 1 0 1 0 2 0a1 1 0 1 0 -2 0M1697.1 349a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M1300.1 482a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M1899.7 331a2.3 2.3 0 1 0 4.6 0a2.3 2.3 0 1 0 -4.6 0M101.2 35a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0 -3.6 0M912.3 487a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0 -3.4 0"/>
<path fill="#fff" opacity="0.5" d="M1292.5 178a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M1900.5 424a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M55.6 263a2.4 2.4 0 1 0 4.8 0a2.4 2.4 0 1 0 -4.8 0M269.7 80a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0M1062.5 509a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M471.1 652a0.9 0.9 0 1 0 1.8 0a0.9 0.9 0 1 0 -1.8 0M1530.7 508a2.3 2.3 0 1 0 4.6 0a2.3 2.3 0 1 0 -4.6 0M2105.4 179a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M1622.5 108a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0M734.7 348a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0M314.3 515a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0 -3.4 0M1830 209a1 1 0 1 0 2 0a1 1 0 1 0 -2 0M2149.4 664a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M1063.2 107a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0 -3.6 0M1861.8 71a1.2 1.2 0 1 0 2.4 0a1.2 1.2 0 1 0 -2.4 0M1409.6 297a2.4 2.4 0 1 0 4.8 0a2.4 2.4 0 1 0 -4.8 0"/>
<path fill="#fff" opacity="0.4" d="M2338.8 44a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0M2436.1 297a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M1663.4 660a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M775.8 647a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0M963.1 290a0.9 0.9 0 1 0 1.8 0a0.9 0.9 0 1 0 -1.8 0M1426.7 493a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0M2344.8 382a2.2 2.2 0 1 0 4.4 0a2.2 2.2 0 1 0 -4.4 0M174.6 538a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0 -2.8 0M967.4 124a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M1224.7 213a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0M383.7 624a2.3 2.3 0 1 0 4.6 0a2.3 2.3 0 1 0 -4.6 0M1719.1 538a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M1988.3 497a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0 -3.4 0M140.8 271a1.2 1.2 0 1 0 2.4 0a1.2 1.2 0 1 0 -2.4 0"/>
<path fill="#fff" opacity="0.2" d="M2036.1 425a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M2223.8 290a1.2 1.2 0 1 0 2.4 0a1.2 1.2 0 1 0 -2.4 0M837.7 303a2.3 2.3 0 1 0 4.6 0a2.3 2.3 0 1 0 -4.6 0M215.6 374a1.4 1.4 0 1 0 2.8 0a1.4 1.4 0 1 0 -2.8 0M1364.1 420a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M1373.3 248a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0 -3.4 0M1328.9 583a2.1 2.1 0 1 0 4.2 0a2.1 2.1 0 1 0 -4.2 0M512.1 442a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M434.9 481a2.1 2.1 0 1 0 4.2 0a2.1 2.1 0 1 0 -4.2 0M1991.2 389a1.8 1.8 0 1 0 3.6 0a1.8 1.8 0 1 0 -3.6 0M228.4 472a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M2360.1 590a0.9 0.9 0 1 0 1.8 0a0.9 0.9 0 1 0 -1.8 0"/>
<path fill="#fff" opacity="0.6" d="M2020.9 678a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0M844.7 190a1.3 1.3 0 1 0 2.6 0a1.3 1.3 0 1 0 -2.6 0M1914.8 488a1.2 1.2 0 1 0 2.4 0a1.2 1.2 0 1 0 -2.4 0M1346 464a1 1 0 1 0 2 0a1 1 0 1 0 -2 0M1099.7 572a2.3 2.3 0 1 0 4.6 0a2.3 2.3 0 1 0 -4.6 0M490.1 386a0.9 0.9 0 1 0 1.8 0a0.9 0.9 0 1 0 -1.8 0M362.9 494a1.1 1.1 0 1 0 2.2 0a1.1 1.1 0 1 0 -2.2 0M1041 332a2 2 0 1 0 4 0a2 2 0 1 0 -4 0M235.2 352a0.8 0.8 0 1 0 1.6 0a0.8 0.8 0 1 0 -1.6 0M2238.3 596a1.7 1.7 0 1 0 3.4 0a1.7 1.7 0 1 0 -3.4 0M1508.1 453a1.9 1.9 0 1 0 3.8 0a1.9 1.9 0 1 0 -3.8 0M182.9 555a2.1 2.1 0 1 0 4.2 0a2.1 2.1 0 1 0 -4.2 0M859.4 165a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0 -3.2 0M473.5 137a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0"/>
<rect width="2560" height="1664" fill="url(#sun)"/>
<path fill="url(#hill-0)" d="M-120 1018C-60 1003.3 126.7 935 240 930C353.3 925 450 993.7 560 988C670 982.3 786.7 900.3 900 896C1013.3 891.7 1130 964.7 1240 962C1350 959.3 1450 881.7 1560 880C1670 878.3 1786.7 948.3 1900 952C2013.3 955.7 2110 897.7 2240 902C2370 906.3 2606.7 965.3 2680 978L2680 2064L-120 2064Z"/>
<rect x="-200" y="938" width="2960" height="180" fill="url(#mist)" opacity="0.22"/>
<path fill="url(#hill-1)" d="M-120 1122C-46.7 1107.7 183.3 1039.3 320 1036C456.7 1032.7 576.7 1103.3 700 1102C823.3 1100.7 940 1026.3 1060 1028C1180 1029.7 1300 1109 1420 1112C1540 1115 1656.7 1045 1780 1046C1903.3 1047 2010 1116.3 2160 1118C2310 1119.7 2593.3 1066.3 2680 1056L2680 2064L-120 2064Z"/>
<rect x="-200" y="1042" width="2960" height="180" fill="url(#mist)" opacity="0.16"/>
<path fill="url(#hill-2)" d="M-120 1236C-36.7 1224.7 226.7 1166.7 380 1168C533.3 1169.3 655 1242.3 800 1244C945 1245.7 1100 1176.7 1250 1178C1400 1179.3 1556.7 1250.3 1700 1252C1843.3 1253.7 1946.7 1188.3 2110 1188C2273.3 1187.7 2585 1239.7 2680 1250L2680 2064L-120 2064Z"/>
<rect x="-200" y="1172" width="2960" height="180" fill="url(#mist)" opacity="0.12"/>
<path fill="url(#hill-3)" d="M-120 1366C-16.7 1354.7 313.3 1297 500 1298C686.7 1299 833.3 1370.3 1000 1372C1166.7 1373.7 1333.3 1306.3 1500 1308C1666.7 1309.7 1803.3 1380.3 2000 1382C2196.7 1383.7 2566.7 1328.7 2680 1318L2680 2064L-120 2064Z"/>
<rect x="-200" y="1302" width="2960" height="180" fill="url(#mist)" opacity="0.08"/>
<path fill="url(#hill-4)" d="M-120 1506C0 1496.7 363.3 1447 600 1450C836.7 1453 1083.3 1522 1300 1524C1516.7 1526 1670 1460.7 1900 1462C2130 1463.3 2550 1520.3 2680 1532L2680 2064L-120 2064Z"/>
</svg>
)SVG");
  // The gradient stops are the registry's dawn colours.
  const auto& stops = House::dawnStops();
  for (std::size_t i = 0; i < stops.size(); ++i)
    svg.replace(QByteArray("{stop") + QByteArray::number(qulonglong(i)) + '}', stops[i].name().toLatin1());
  return svg;
}

const DawnImage* image() {
  static std::once_flag once;
  static std::unique_ptr<DawnImage> shared;
  std::call_once(once, [] { shared = DawnImage::fromDocument(document()); });
  return shared.get();
}

}  // namespace QuorvaleDawn
}  // namespace quorvale
