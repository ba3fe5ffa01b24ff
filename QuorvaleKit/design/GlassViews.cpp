#include "QuorvaleKit/design/GlassViews.h"

#include <QPainter>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"

namespace quorvale {

QColor materialFill(GlassMaterial material, Appearance a) {
  // Translucent stand-ins for the blurred materials.
  const DynamicColour& hud = House::materialHud();
  const DynamicColour& thin = House::materialThin();
  const DynamicColour& ultraThin = House::materialUltraThin();
  const DynamicColour& regular = House::materialRegular();
  switch (material) {
    case GlassMaterial::hudWindow:
      return hud.resolve(a);
    case GlassMaterial::thin:
      return thin.resolve(a);
    case GlassMaterial::ultraThin:
      return ultraThin.resolve(a);
    case GlassMaterial::regular:
      return regular.resolve(a);
  }
  return regular.resolve(a);
}

bool systemGlassAvailable() { return false; }

std::optional<QColor> adaptiveGlassTint(bool dimsInDarkMode, Appearance appearance) {
  if (!dimsInDarkMode || appearance != Appearance::dark) return std::nullopt;
  return House::systemGlassDim().resolve(appearance);
}

GlassRecipe systemGlassRecipe(bool systemGlass, double cornerRadius, GlassClarity clarity, Appearance appearance) {
  GlassRecipe r;
  r.cornerRadius = cornerRadius;
  if (systemGlass) {
    r.kind = GlassRecipe::Kind::systemGlass;
    r.style = clarity;
    r.tint = adaptiveGlassTint(clarity == GlassClarity::clear, appearance);
  } else {
    r.kind = GlassRecipe::Kind::material;
    r.material = GlassMaterial::hudWindow;
  }
  return r;
}

GlassRecipe glassBackgroundRecipe(bool systemGlass, double cornerRadius, GlassClarity clarity) {
  GlassRecipe r;
  r.cornerRadius = cornerRadius;
  if (systemGlass) {
    r.kind = GlassRecipe::Kind::systemGlass;
    r.style = clarity;
  } else {
    r.kind = GlassRecipe::Kind::material;
    r.material = clarity == GlassClarity::clear ? GlassMaterial::ultraThin : GlassMaterial::thin;
    r.border = House::glassBorder().light();
    r.borderWidth = 1;
  }
  return r;
}

GlassRecipe cardGlassRecipe(bool systemGlass, double cornerRadius, Appearance appearance) {
  GlassRecipe r;
  r.cornerRadius = cornerRadius;
  if (systemGlass) {
    r.kind = GlassRecipe::Kind::systemGlass;
    r.tint = House::cardGlassTint().resolve(appearance);
  } else {
    r.kind = GlassRecipe::Kind::material;
    r.material = GlassMaterial::regular;
    r.border = House::cardGlassBorder().resolve(appearance);
    r.borderWidth = 1;
  }
  return r;
}

void paintGlassRecipe(QPainter& painter, const GlassRecipe& recipe, const QRectF& rect, Appearance appearance) {
  const HouseShape shape = HouseShape::rounded(recipe.cornerRadius);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (recipe.kind == GlassRecipe::Kind::material) {
    painter.fillPath(shape.path(rect), materialFill(recipe.material.value_or(GlassMaterial::regular), appearance));
  } else {
    // A system glass drawn by us would be the clear or regular material.
    painter.fillPath(
        shape.path(rect),
        materialFill(recipe.style == GlassClarity::clear ? GlassMaterial::ultraThin : GlassMaterial::thin, appearance));
  }
  if (recipe.tint) painter.fillPath(shape.path(rect), *recipe.tint);
  if (recipe.border && recipe.borderWidth > 0) strokeBorder(painter, shape, rect, *recipe.border, recipe.borderWidth);
  painter.restore();
}

std::vector<SystemGlassState::Write> SystemGlassState::update(bool systemGlass, double radius, GlassClarity clarity,
                                                              Appearance appearance) {
  std::vector<Write> writes;
  if (systemGlass) {
    if (cornerRadius != radius) {
      cornerRadius = radius;
      writes.push_back(Write::cornerRadius);
    }
    if (style != clarity) {
      style = clarity;
      writes.push_back(Write::style);
    }
    const bool dims = clarity == GlassClarity::clear;
    if (dimsInDarkMode != dims) {
      dimsInDarkMode = dims;
      writes.push_back(Write::dimsInDarkMode);
      for (Write w : appearanceChanged(appearance)) writes.push_back(w);
    }
    return writes;
  }
  // The material clip: clarity changes nothing here.
  if (cornerRadius == radius && clipped) return writes;
  cornerRadius = radius;
  clipped = true;
  writes.push_back(Write::clip);
  return writes;
}

std::vector<SystemGlassState::Write> SystemGlassState::appearanceChanged(Appearance appearance) {
  const auto wanted = adaptiveGlassTint(dimsInDarkMode, appearance);
  if (wanted == tint) return {};
  tint = wanted;
  return {Write::tint};
}

SystemGlass::SystemGlass(double cornerRadius, GlassClarity clarity, QWidget* parent)
    : QWidget(parent), clarity_(clarity) {
  set(cornerRadius, clarity);
}

void SystemGlass::set(double cornerRadius, GlassClarity clarity) {
  clarity_ = clarity;
  const auto writes = state_.update(systemGlassAvailable(), cornerRadius, clarity, appearanceOf(this));
  writes_ += static_cast<int>(writes.size());
  if (!writes.empty()) update();
}

void SystemGlass::paintEvent(QPaintEvent*) {
  const Appearance a = appearanceOf(this);
  if (lastAppearance_ != a) {
    lastAppearance_ = a;
    writes_ += static_cast<int>(state_.appearanceChanged(a).size());
  }
  QPainter p(this);
  GlassRecipe recipe = systemGlassRecipe(systemGlassAvailable(), state_.cornerRadius, clarity_, a);
  if (recipe.kind == GlassRecipe::Kind::systemGlass) recipe.tint = state_.tint;
  paintGlassRecipe(p, recipe, QRectF(rect()), a);
}

}  // namespace quorvale
