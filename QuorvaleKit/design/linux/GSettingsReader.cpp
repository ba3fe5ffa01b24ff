#include "QuorvaleKit/design/linux/GSettingsReader.h"

#include <gio/gio.h>

namespace quorvale::GSettingsReader {
namespace {

// The value of `key` when the installed schemas know it and its type is `type`; else null.
GVariant* readValue(const std::string& schema, const std::string& key, const GVariantType* type) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* found = g_settings_schema_source_lookup(source, schema.c_str(), TRUE);
  if (!found) return nullptr;
  GVariant* value = nullptr;
  if (g_settings_schema_has_key(found, key.c_str())) {
    GSettingsSchemaKey* k = g_settings_schema_get_key(found, key.c_str());
    if (g_variant_type_equal(g_settings_schema_key_get_value_type(k), type)) {
      GSettings* settings = g_settings_new_full(found, nullptr, nullptr);
      value = g_settings_get_value(settings, key.c_str());
      g_object_unref(settings);
    }
    g_settings_schema_key_unref(k);
  }
  g_settings_schema_unref(found);
  return value;
}

}  // namespace

std::optional<bool> readBool(const std::string& schema, const std::string& key) {
  GVariant* v = readValue(schema, key, G_VARIANT_TYPE_BOOLEAN);
  if (!v) return std::nullopt;
  const bool b = g_variant_get_boolean(v);
  g_variant_unref(v);
  return b;
}

std::optional<std::string> readString(const std::string& schema, const std::string& key) {
  GVariant* v = readValue(schema, key, G_VARIANT_TYPE_STRING);
  if (!v) return std::nullopt;
  std::string s = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return s;
}

std::optional<std::vector<std::string>> readStrings(const std::string& schema, const std::string& key) {
  GVariant* v = readValue(schema, key, G_VARIANT_TYPE_STRING_ARRAY);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  gsize count = 0;
  const gchar** items = g_variant_get_strv(v, &count);
  for (gsize i = 0; i < count; ++i) out.emplace_back(items[i]);
  g_free(static_cast<gpointer>(items));
  g_variant_unref(v);
  return out;
}

}  // namespace quorvale::GSettingsReader
