#include "QuorvaleKit/design/HouseEnvironment.h"

#include <QVariant>
#include <QWidget>

namespace quorvale {
namespace {

constexpr auto tintProperty = "houseSettingTint";
constexpr auto spacingProperty = "houseModuleStackSpacing";

QVariant lookUp(const QWidget* widget, const char* property) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant v = w->property(property);
    if (v.isValid()) return v;
  }
  return {};
}

void repaintBelow(QWidget* ancestor) {
  ancestor->update();
  for (QWidget* child : ancestor->findChildren<QWidget*>()) child->update();
}

}  // namespace

void setSettingTint(QWidget* ancestor, std::optional<QColor> tint) {
  ancestor->setProperty(tintProperty, tint ? QVariant(*tint) : QVariant());
  repaintBelow(ancestor);
}

std::optional<QColor> settingTintFor(const QWidget* widget) {
  const QVariant v = lookUp(widget, tintProperty);
  if (!v.isValid()) return std::nullopt;
  return v.value<QColor>();
}

void setModuleStackSpacing(QWidget* ancestor, std::optional<double> spacing) {
  ancestor->setProperty(spacingProperty, spacing ? QVariant(*spacing) : QVariant());
  repaintBelow(ancestor);
}

std::optional<double> moduleStackSpacingFor(const QWidget* widget) {
  const QVariant v = lookUp(widget, spacingProperty);
  if (!v.isValid()) return std::nullopt;
  return v.toDouble();
}

}  // namespace quorvale
