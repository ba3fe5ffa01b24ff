#pragma once
// The settings window's controls as widgets: plain-text labels in a palette colour, the card of
// rows, a row with its symbol circle and trailing controls, the hairline, the 26-high button, the
// name field, the more menu and the mark tile. Every outside text is drawn as plain text.

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleUnlock/settings/SettingsPages.h"

namespace quorvale {

// Wrapping plain text in one font and one palette colour; never rich text.
class SettingsText : public QWidget {
  Q_OBJECT
 public:
  SettingsText(const QString& text, QFont font, const DynamicColour& colour, QWidget* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  void setAlignment(Qt::Alignment alignment) { alignment_ = alignment; }
  void setExtraLineSpacing(double spacing) { lineSpacing_ = spacing; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QFont font_;
  const DynamicColour& colour_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  double lineSpacing_ = 0;
};

// The rounded card that holds rows; its faint shadow has room below it inside the widget.
class SettingsGroupCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int shadowRoom = 2;
  explicit SettingsGroupCard(QWidget* parent = nullptr);
  QRectF cardRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class SettingsDivider : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A white symbol on a 22-point circle of a tint.
class SettingsSymbolCircle : public QWidget {
  Q_OBJECT
 public:
  SettingsSymbolCircle(const QString& symbol, SettingsTint tint, QWidget* parent = nullptr);
  QString symbol() const { return symbol_; }
  SettingsTint tint() const { return tint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  SettingsTint tint_;
};

const DynamicColour& tintColour(SettingsTint tint);

// The style of a settings page's button: accent when prominent, red text when destructive.
HouseButtonStyle settingsButtonStyle(bool prominent, bool destructive);

// A borderless 28-high field on the field fill.
class SettingsFieldWidget : public QWidget {
  Q_OBJECT
 public:
  SettingsFieldWidget(const QString& label, const QString& prompt, const QString& text, QWidget* parent = nullptr);
  QLineEdit* lineEdit() const { return edit_; }

 protected:
  struct Look {
    double fontSize;
    double cornerRadius;
    int leading;
    int trailing;
  };
  SettingsFieldWidget(const Look& look, const QString& label, const QString& prompt, const QString& text,
                      QWidget* parent);
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColours();
  QLineEdit* edit_;
  double cornerRadius_;
};

// The sidebar's search field: a magnifier before the field.
class SettingsSearchField : public SettingsFieldWidget {
  Q_OBJECT
 public:
  explicit SettingsSearchField(const QString& prompt, QWidget* parent = nullptr);
  QLineEdit* field() const { return lineEdit(); }
  QString text() const;
  void setText(const QString& text);

 signals:
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The "…" button that opens a face's menu.
class SettingsMoreButton : public QToolButton {
  Q_OBJECT
 public:
  explicit SettingsMoreButton(const QString& accessibleName, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {30, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One row: symbol circle, title over detail, trailing controls. A row with a click action answers
// clicks anywhere on it.
class SettingsRowWidget : public QWidget {
  Q_OBJECT
 public:
  SettingsRowWidget(const QString& title, const std::optional<QString>& detail, const std::optional<QString>& symbol,
                    SettingsTint tint, bool bold, QWidget* parent = nullptr);
  void addTrailing(QWidget* widget);
  void setClicked(std::function<void()> clicked);
  SettingsText* titleLabel() const { return title_; }
  SettingsText* detailLabel() const { return detail_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SettingsText* title_;
  SettingsText* detail_ = nullptr;
  QHBoxLayout* row_;
  std::function<void()> clicked_;
};

// The application's mark: the installed icon drawn 18 % larger than its frame when there is one,
// else a blue tile with an open lock.
class UnlockMarkTile : public QWidget {
  Q_OBJECT
 public:
  explicit UnlockMarkTile(double size, QWidget* parent = nullptr);
  // Settled once per process: whether the installed icon is there.
  static bool hasAppIcon();
  // Where the installed icon would be, beside the running program.
  static QString appIconPath();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
};

}  // namespace quorvale
