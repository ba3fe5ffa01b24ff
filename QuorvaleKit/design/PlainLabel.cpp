#include "QuorvaleKit/design/PlainLabel.h"

namespace quorvale {

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Qt's default (AutoText) would render "<b>…" as markup.
  setTextFormat(Qt::PlainText);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setText(text);
}

}  // namespace quorvale
