#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

bool schemaInstalled() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

// The desktop's own setting, through GSettings' in-memory backend so the user's settings stay untouched.
TEST(DesktopReduceMotion, FollowsTheInterfaceAnimationsSwitch) {
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  QUORVALE_REQUIRE(schemaInstalled(), "the desktop interface schema (gsettings-desktop-schemas) is not installed");
  EXPECT_FALSE(desktopReducesMotion()) << "animations are on by default";
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", FALSE));
  EXPECT_TRUE(desktopReducesMotion());
  ASSERT_TRUE(g_settings_set_boolean(settings, "enable-animations", TRUE));
  EXPECT_FALSE(desktopReducesMotion());
  g_object_unref(settings);
}

}  // namespace
}  // namespace quorvale
