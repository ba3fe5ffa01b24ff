#include "QuorvaleUnlock/overlay/ReduceMotion.h"

#include <gio/gio.h>

namespace quorvale {

namespace {
constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

// Kept for the process: the settings object follows changes through the main loop.
GSettings* interfaceSettings() {
  static GSettings* settings = []() -> GSettings* {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    // Looked up first: asking GSettings for a schema it lacks aborts the process.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (schema == nullptr) return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    if (!hasKey) return nullptr;
    return g_settings_new(kSchema);
  }();
  return settings;
}
}  // namespace

bool desktopReducesMotion() {
  GSettings* settings = interfaceSettings();
  if (settings == nullptr) return false;
  return g_settings_get_boolean(settings, kKey) == FALSE;
}

}  // namespace quorvale
