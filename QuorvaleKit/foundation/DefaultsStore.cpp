#include "QuorvaleKit/foundation/DefaultsStore.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale {

Q_LOGGING_CATEGORY(defaultsLog, "app.kelpmarrows.defaults")

namespace {

// Settings are a few kilobytes; a file far larger is not one of ours.
constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

using Json = nlohmann::json;
using Values = std::map<std::string, DefaultsValue, std::less<>>;

constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";
constexpr const char* kRealTag = "$real";
constexpr const char* kDictionaryTag = "$dictionary";

bool isTag(const std::string& key) {
  return key == kDataTag || key == kDateTag || key == kRealTag || key == kDictionaryTag;
}

Json encode(const DefaultsValue& value);

Json encodeDictionary(const DefaultsValue::Dictionary& dictionary) {
  Json object = Json::object();
  for (const auto& [key, element] : dictionary) object[key] = encode(element);
  // A dictionary that looks like a tagged value is wrapped so that it reads back as a dictionary.
  if (dictionary.size() == 1 && isTag(dictionary.begin()->first)) return Json{{kDictionaryTag, object}};
  return object;
}

Json encode(const DefaultsValue& value) {
  switch (value.kind()) {
    case DefaultsValue::Kind::boolean:
      return *value.asBoolean();
    case DefaultsValue::Kind::integer:
      return *value.asInteger();
    case DefaultsValue::Kind::real: {
      const double v = *value.asReal();
      if (std::isfinite(v)) return v;
      // JSON has no infinities or NaN; keep them tagged rather than turning them into null.
      return Json{{kRealTag, std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf")}};
    }
    case DefaultsValue::Kind::string:
      return *value.asString();
    case DefaultsValue::Kind::data: {
      const auto& bytes = *value.asData();
      const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
      return Json{{kDataTag, raw.toBase64().toStdString()}};
    }
    case DefaultsValue::Kind::date:
      return Json{{kDateTag, value.asDate()->time}};
    case DefaultsValue::Kind::array: {
      Json array = Json::array();
      for (const auto& element : *value.asArray()) array.push_back(encode(element));
      return array;
    }
    case DefaultsValue::Kind::dictionary:
      return encodeDictionary(*value.asDictionary());
  }
  return nullptr;
}

std::optional<DefaultsValue> decode(const Json& json);

std::optional<DefaultsValue> decodeObject(const Json& json) {
  if (json.size() == 1) {
    const auto first = json.begin();
    const std::string key = first.key();
    const Json& inner = first.value();
    if (key == kDataTag) {
      if (!inner.is_string()) return std::nullopt;
      const auto text = inner.get<std::string>();
      auto decoded =
          QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
      if (!decoded) return std::nullopt;
      const QByteArray& bytes = decoded.decoded;
      return DefaultsValue::data(DefaultsValue::Data(bytes.begin(), bytes.end()));
    }
    if (key == kDateTag) {
      if (!inner.is_number()) return std::nullopt;
      return DefaultsValue::date(inner.get<double>());
    }
    if (key == kRealTag) {
      if (!inner.is_string()) return std::nullopt;
      const auto text = inner.get<std::string>();
      if (text == "nan") return DefaultsValue::real(std::numeric_limits<double>::quiet_NaN());
      if (text == "inf") return DefaultsValue::real(std::numeric_limits<double>::infinity());
      if (text == "-inf") return DefaultsValue::real(-std::numeric_limits<double>::infinity());
      return std::nullopt;
    }
    if (key == kDictionaryTag) {
      if (!inner.is_object()) return std::nullopt;
      DefaultsValue::Dictionary dictionary;
      for (const auto& [k, v] : inner.items()) {
        if (auto element = decode(v)) dictionary.emplace(k, std::move(*element));
      }
      return DefaultsValue::dictionary(std::move(dictionary));
    }
  }
  DefaultsValue::Dictionary dictionary;
  for (const auto& [k, v] : json.items()) {
    // Lenient: an element that does not read is left out, the rest stays.
    if (auto element = decode(v)) dictionary.emplace(k, std::move(*element));
  }
  return DefaultsValue::dictionary(std::move(dictionary));
}

std::optional<DefaultsValue> decode(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return DefaultsValue::boolean(json.get<bool>());
    case Json::value_t::number_integer:
      return DefaultsValue::integer(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      const auto v = json.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return DefaultsValue::integer(static_cast<std::int64_t>(v));
      }
      return DefaultsValue::real(static_cast<double>(v));
    }
    case Json::value_t::number_float:
      return DefaultsValue::real(json.get<double>());
    case Json::value_t::string:
      return DefaultsValue::string(json.get<std::string>());
    case Json::value_t::array: {
      DefaultsValue::Array array;
      for (const auto& element : json) {
        if (auto v = decode(element)) array.push_back(std::move(*v));
      }
      return DefaultsValue::array(std::move(array));
    }
    case Json::value_t::object:
      return decodeObject(json);
    default:
      return std::nullopt;
  }
}

bool validDomain(const std::string& domain) {
  if (domain.empty() || domain == "." || domain == ".." || domain.size() > 200) return false;
  for (const unsigned char c : domain) {
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

DefaultsValue DefaultsValue::stringArray(const std::vector<std::string>& strings) {
  Array elements;
  elements.reserve(strings.size());
  for (const auto& s : strings) elements.push_back(string(s));
  return array(std::move(elements));
}

std::string message(DefaultsError error) {
  switch (error) {
    case DefaultsError::invalidDomain:
      return "The settings domain name can’t be used as a file name.";
    case DefaultsError::cannotCreateFolder:
      return "The settings folder couldn’t be created.";
    case DefaultsError::cannotWrite:
      return "The settings couldn’t be saved.";
  }
  return "The settings couldn’t be saved.";
}

// Typed readers: a value of another kind reads as absent, so callers fall back to their default.
std::optional<bool> DefaultsStore::boolean(std::string_view key) const {
  auto v = object(key);
  if (v && v->asBoolean()) return *v->asBoolean();
  return std::nullopt;
}
std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const {
  auto v = object(key);
  if (v && v->asInteger()) return *v->asInteger();
  return std::nullopt;
}
std::optional<double> DefaultsStore::real(std::string_view key) const {
  auto v = object(key);
  if (v && v->asReal()) return *v->asReal();
  return std::nullopt;
}
std::optional<std::string> DefaultsStore::string(std::string_view key) const {
  auto v = object(key);
  if (v && v->asString()) return *v->asString();
  return std::nullopt;
}
std::optional<DefaultsValue::Data> DefaultsStore::data(std::string_view key) const {
  auto v = object(key);
  if (v && v->asData()) return *v->asData();
  return std::nullopt;
}
std::optional<TimePoint> DefaultsStore::date(std::string_view key) const {
  auto v = object(key);
  if (v && v->asDate()) return v->asDate()->time;
  return std::nullopt;
}
std::optional<DefaultsValue::Array> DefaultsStore::array(std::string_view key) const {
  auto v = object(key);
  if (v && v->asArray()) return *v->asArray();
  return std::nullopt;
}
std::optional<DefaultsValue::Dictionary> DefaultsStore::dictionary(std::string_view key) const {
  auto v = object(key);
  if (v && v->asDictionary()) return *v->asDictionary();
  return std::nullopt;
}
std::optional<std::vector<std::string>> DefaultsStore::stringArray(std::string_view key) const {
  auto array = this->array(key);
  if (!array) return std::nullopt;
  std::vector<std::string> strings;
  for (const auto& element : *array) {
    if (!element.asString()) return std::nullopt;
    strings.push_back(*element.asString());
  }
  return strings;
}

std::expected<void, DefaultsError> DefaultsStore::apply(const Changes& changes) {
  std::expected<void, DefaultsError> result;
  for (const auto& [key, value] : changes) {
    auto one = value ? set(key, *value) : remove(key);
    if (!one && result) result = one;
  }
  return result;
}

namespace {
void applyTo(std::map<std::string, DefaultsValue, std::less<>>& values, const DefaultsStore::Changes& changes) {
  for (const auto& [key, value] : changes) {
    if (value) {
      values.insert_or_assign(key, *value);
    } else if (auto it = values.find(key); it != values.end()) {
      values.erase(it);
    }
  }
}
}  // namespace

// MARK: in memory

std::expected<void, DefaultsError> InMemoryDefaultsStore::apply(const Changes& changes) {
  std::lock_guard lock(mutex_);
  applyTo(values_, changes);
  return {};
}

std::optional<DefaultsValue> InMemoryDefaultsStore::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::expected<void, DefaultsError> InMemoryDefaultsStore::set(std::string_view key, DefaultsValue value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  return {};
}

std::expected<void, DefaultsError> InMemoryDefaultsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  return {};
}

std::vector<std::string> InMemoryDefaultsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : values_) keys.push_back(key);
  return keys;
}

// MARK: files

std::filesystem::path defaultsFolder() { return UserFolders::configHome() / "kelpmarrows"; }

std::string encodeDefaults(const Values& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = encode(value);
  return object.dump(2) + "\n";
}

std::optional<Values> decodeDefaults(std::string_view json) {
  const std::optional<Json> parsed = parseJson(json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  Values values;
  for (const auto& [key, element] : parsed->items()) {
    if (auto value = decode(element)) values.emplace(key, std::move(*value));
  }
  return values;
}

std::expected<std::unique_ptr<FileDefaultsStore>, DefaultsError> FileDefaultsStore::open(std::string domain,
                                                                                         std::filesystem::path folder) {
  if (!validDomain(domain)) return std::unexpected(DefaultsError::invalidDomain);
  std::unique_ptr<FileDefaultsStore> store(new FileDefaultsStore(std::move(domain), std::move(folder)));
  return store;
}

FileDefaultsStore::FileDefaultsStore(std::string domain, std::filesystem::path folder)
    : domain_(std::move(domain)), folder_(std::move(folder)) {
  std::lock_guard lock(mutex_);
  readLocked();
}

std::filesystem::path FileDefaultsStore::filePath() const { return folder_ / (domain_ + ".json"); }

void FileDefaultsStore::reload() {
  std::lock_guard lock(mutex_);
  readLocked();
}

void FileDefaultsStore::readLocked() {
  values_.clear();
  unreadable_ = false;
  std::error_code ec;
  const auto path = filePath();
  if (!std::filesystem::exists(path, ec)) return;
  const auto bytes = readWholeFile(path, kMaxSettingsFileBytes);
  auto decoded = bytes ? decodeDefaults(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                       : std::nullopt;
  if (!decoded) {
    unreadable_ = true;
    qCWarning(defaultsLog, "Settings file %s doesn’t read; starting from defaults", path.c_str());
    return;
  }
  values_ = std::move(*decoded);
}

std::expected<void, DefaultsError> FileDefaultsStore::writeLocked() {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder_, ec)) {
    if (!std::filesystem::create_directories(folder_, ec) || ec)
      return std::unexpected(DefaultsError::cannotCreateFolder);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ec);
  }
  const auto path = filePath();
  if (unreadable_ && std::filesystem::is_regular_file(path, ec)) {
    // Keep a file we could not read rather than replace it with what we know; when it can't be
    // moved aside, nothing is written over it.
    if (!setAsideUnreadable(path, domain_)) return std::unexpected(DefaultsError::cannotWrite);
    unreadable_ = false;
  }

  if (!writeFileAtomically(path, encodeDefaults(values_))) return std::unexpected(DefaultsError::cannotWrite);
  return {};
}

std::optional<DefaultsValue> FileDefaultsStore::object(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::expected<void, DefaultsError> FileDefaultsStore::set(std::string_view key, DefaultsValue value) {
  return apply({{std::string(key), std::move(value)}});
}

std::expected<void, DefaultsError> FileDefaultsStore::remove(std::string_view key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.find(key) == values_.end()) return {};
  }
  return apply({{std::string(key), std::nullopt}});
}

// Memory and file change together or not at all: a read never answers with a value that was not saved.
std::expected<void, DefaultsError> FileDefaultsStore::apply(const Changes& changes) {
  std::lock_guard lock(mutex_);
  Values saved = values_;
  applyTo(values_, changes);
  auto written = writeLocked();
  if (!written) values_ = std::move(saved);
  return written;
}

std::vector<std::string> FileDefaultsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : values_) keys.push_back(key);
  return keys;
}

}  // namespace quorvale
