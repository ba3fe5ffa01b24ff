#pragma once
// The design system's two environment values, set on an ancestor widget and looked up through
// the parents: the spacing of stacks of labels and notes, and the lit-well colour of setting rows.

#include <QColor>
#include <optional>

class QWidget;

namespace quorvale {

void setSettingTint(QWidget* ancestor, std::optional<QColor> tint);
// The nearest ancestor's (or the widget's own) tint; none by default.
std::optional<QColor> settingTintFor(const QWidget* widget);

void setModuleStackSpacing(QWidget* ancestor, std::optional<double> spacing);
std::optional<double> moduleStackSpacingFor(const QWidget* widget);

}  // namespace quorvale
