#pragma once
// The column page and the inspector page: a scrolling stack of modules under a pinned header, with
// their headers, module labels, notes, row modules and the glass-like inspector panel.

#include <QLayout>
#include <QPainterPath>
#include <QWidget>
#include <optional>
#include <vector>

#include "QuorvaleKit/design/EdgeScroll.h"
#include "QuorvaleKit/design/QuorvaleMotion.h"

namespace quorvale {

// Vertical paddings that may be negative: a label or note in a stack keeps its own distance to its
// neighbours whatever the stack's spacing.
class StackPadded {
 public:
  virtual ~StackPadded() = default;
  // {top, bottom}, given the stack's spacing.
  virtual std::pair<double, double> stackPadding(double spacing) const = 0;
};

struct StackItem {
  double height;
  double padTop = 0, padBottom = 0;
};
struct StackPlacement {
  std::vector<QRectF> rects;  // x 0, full width
  double height;
  bool operator==(const StackPlacement&) const = default;
};
StackPlacement moduleStackPlacement(const std::vector<StackItem>& items, double spacing, double width);

// A vertical stack that honours StackPadded paddings; left-aligned items take the full width.
class ModuleStackLayout : public QLayout {
 public:
  explicit ModuleStackLayout(QWidget* parent = nullptr, double spacing = 0);
  ~ModuleStackLayout() override;
  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;
  double stackSpacing() const { return spacing_; }

 private:
  StackPlacement place(int width) const;
  std::vector<QLayoutItem*> items_;
  double spacing_;
};

// 52 high: a bold title and a secondary subtitle sat at the strip's bottom.
class ColumnHeader : public QWidget {
  Q_OBJECT
 public:
  ColumnHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  void setSubtitle(const QString& subtitle);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString title_;
  CrossFadeLabel* subtitle_;
};

class ModuleLabel : public QWidget, public StackPadded {
  Q_OBJECT
 public:
  ModuleLabel(const QString& title, std::optional<QString> note = std::nullopt, double top = 14,
              QWidget* parent = nullptr);
  std::pair<double, double> stackPadding(double spacing) const override;
  // The two texts as drawn at a width: both on one line, each cut at its tail.
  std::pair<QString, QString> fittedTexts(double width) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  std::optional<QString> note_;
  double top_;
};

class ColumnNote : public QWidget, public StackPadded {
  Q_OBJECT
 public:
  explicit ColumnNote(const QString& text, QWidget* parent = nullptr);
  std::pair<double, double> stackPadding(double spacing) const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// A raised module plate (radius 21) holding a group of rows, 5 in from its edges.
class RowModule : public QWidget {
  Q_OBJECT
 public:
  explicit RowModule(QWidget* parent = nullptr);
  void addRow(QWidget* row);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class ColumnPage : public QWidget {
  Q_OBJECT
 public:
  ColumnPage(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  void addModule(QWidget* widget);
  EdgeScroll* scroll() const { return scroll_; }
  ColumnHeader* header() const { return header_; }

 private:
  EdgeScroll* scroll_;
  ColumnHeader* header_;
  QWidget* stack_;
};

// 42 high: title and subtitle on one line each, the trailing view at its natural size.
class InspectorHeader : public QWidget {
  Q_OBJECT
 public:
  InspectorHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
                  QWidget* parent = nullptr);
  QRectF textRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString title_, subtitle_;
  QWidget* trailing_;
};

// The content mask: the panel's rounded shape, plus side strips 24 beyond each edge between 24
// below the top and 24 above the bottom.
QPainterPath inspectorPanelMask(QSizeF size);

class InspectorPanel : public QWidget {
  Q_OBJECT
 public:
  explicit InspectorPanel(QWidget* content, QWidget* parent = nullptr);
  static constexpr double cornerRadius = 24;
  // Room kept around the panel for its soft shadow (a child cannot draw outside its widget).
  static QMargins shadowRoom() { return {10, 0, 10, 30}; }
  QRectF panelRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
  QWidget* overlay_;
};

class InspectorPage : public QWidget {
  Q_OBJECT
 public:
  InspectorPage(const QString& title, const QString& subtitle, QWidget* trailing = nullptr, QWidget* bar = nullptr,
                QWidget* parent = nullptr);
  void addModule(QWidget* widget);
  EdgeScroll* scroll() const { return scroll_; }
  QWidget* stack() const { return stack_; }

 private:
  EdgeScroll* scroll_;
  QWidget* stack_;
};

}  // namespace quorvale
