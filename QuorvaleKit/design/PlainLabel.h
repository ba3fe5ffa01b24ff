#pragma once
// A label that shows caller text exactly as given: never rich text, never links.
// Use it (not QLabel) wherever a caller's or user's text reaches the screen.

#include <QLabel>

namespace quorvale {

class PlainLabel : public QLabel {
  Q_OBJECT
 public:
  explicit PlainLabel(const QString& text = {}, QWidget* parent = nullptr);
};

}  // namespace quorvale
