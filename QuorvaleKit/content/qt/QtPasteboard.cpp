#include "QuorvaleKit/content/qt/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorvale {

std::vector<std::string> QtPasteboard::types() const {
  std::vector<std::string> out;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!mime) return out;
  for (const QString& format : mime->formats()) out.push_back(format.toStdString());
  return out;
}

std::optional<std::string> QtPasteboard::data(std::string_view type) const {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  const QString format = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
  if (!mime || !mime->hasFormat(format)) return std::nullopt;
  return mime->data(format).toStdString();
}

}  // namespace quorvale
