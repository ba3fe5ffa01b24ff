#pragma once
// Typed user defaults: one store per defaults domain, values keep their kind (a stored 5 is an
// integer, 5.0 a double). The file store keeps one JSON file per domain; the memory store serves tests.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

// One stored value. Arrays and dictionaries nest; dates are kept apart from plain numbers.
struct DefaultsValue {
  using Data = std::vector<std::uint8_t>;
  using Array = std::vector<DefaultsValue>;
  using Dictionary = std::map<std::string, DefaultsValue>;
  struct Date {
    TimePoint time = 0;
    friend bool operator==(const Date&, const Date&) = default;
  };

  enum class Kind { boolean, integer, real, string, data, date, array, dictionary };

  std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> value = false;

  static DefaultsValue boolean(bool v) { return {v}; }
  static DefaultsValue integer(std::int64_t v) { return {v}; }
  static DefaultsValue real(double v) { return {v}; }
  static DefaultsValue string(std::string v) { return {std::move(v)}; }
  static DefaultsValue data(Data v) { return {std::move(v)}; }
  static DefaultsValue date(TimePoint t) { return {Date{t}}; }
  static DefaultsValue array(Array v) { return {std::move(v)}; }
  static DefaultsValue dictionary(Dictionary v) { return {std::move(v)}; }
  static DefaultsValue stringArray(const std::vector<std::string>& strings);

  Kind kind() const { return static_cast<Kind>(value.index()); }
  const bool* asBoolean() const { return std::get_if<bool>(&value); }
  const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&value); }
  const double* asReal() const { return std::get_if<double>(&value); }
  const std::string* asString() const { return std::get_if<std::string>(&value); }
  const Data* asData() const { return std::get_if<Data>(&value); }
  const Date* asDate() const { return std::get_if<Date>(&value); }
  const Array* asArray() const { return std::get_if<Array>(&value); }
  const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value); }

  friend bool operator==(const DefaultsValue&, const DefaultsValue&) = default;
};

enum class DefaultsError { invalidDomain, cannotCreateFolder, cannotWrite };
std::string message(DefaultsError error);

// The keys of one domain. Readers answer only when the stored value has the asked kind.
class DefaultsStore {
 public:
  virtual ~DefaultsStore() = default;

  virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
  virtual std::expected<void, DefaultsError> set(std::string_view key, DefaultsValue value) = 0;
  virtual std::expected<void, DefaultsError> remove(std::string_view key) = 0;
  virtual std::vector<std::string> keys() const = 0;

  // Values to set and keys to remove (none), in order; the file store writes them in one go.
  using Changes = std::vector<std::pair<std::string, std::optional<DefaultsValue>>>;
  virtual std::expected<void, DefaultsError> apply(const Changes& changes);

  bool contains(std::string_view key) const { return object(key).has_value(); }
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> real(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<DefaultsValue::Data> data(std::string_view key) const;
  std::optional<TimePoint> date(std::string_view key) const;
  std::optional<DefaultsValue::Array> array(std::string_view key) const;
  std::optional<DefaultsValue::Dictionary> dictionary(std::string_view key) const;
  // An array whose every element is a string; none when missing, not an array, or mixed.
  std::optional<std::vector<std::string>> stringArray(std::string_view key) const;

  std::expected<void, DefaultsError> setBoolean(std::string_view key, bool v) {
    return set(key, DefaultsValue::boolean(v));
  }
  std::expected<void, DefaultsError> setInteger(std::string_view key, std::int64_t v) {
    return set(key, DefaultsValue::integer(v));
  }
  std::expected<void, DefaultsError> setReal(std::string_view key, double v) {
    return set(key, DefaultsValue::real(v));
  }
  std::expected<void, DefaultsError> setString(std::string_view key, std::string v) {
    return set(key, DefaultsValue::string(std::move(v)));
  }
  std::expected<void, DefaultsError> setDate(std::string_view key, TimePoint t) {
    return set(key, DefaultsValue::date(t));
  }
  std::expected<void, DefaultsError> setStringArray(std::string_view key, const std::vector<std::string>& v) {
    return set(key, DefaultsValue::stringArray(v));
  }
};

// Kept in memory only; for tests and for callers that must not touch the disk.
class InMemoryDefaultsStore final : public DefaultsStore {
 public:
  std::optional<DefaultsValue> object(std::string_view key) const override;
  std::expected<void, DefaultsError> set(std::string_view key, DefaultsValue value) override;
  std::expected<void, DefaultsError> remove(std::string_view key) override;
  std::vector<std::string> keys() const override;
  std::expected<void, DefaultsError> apply(const Changes& changes) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> values_;
};

// "$XDG_CONFIG_HOME/kelpmarrows" (XDG_CONFIG_HOME defaults to ~/.config).
std::filesystem::path defaultsFolder();

// One domain in "<folder>/<domain>.json". Every change rewrites the file atomically
// (temporary file in the same folder, fsync, rename), so a crash leaves the old or the new file.
class FileDefaultsStore final : public DefaultsStore {
 public:
  // The domain becomes a file name: empty names, "." and "..", slashes and control characters are refused.
  static std::expected<std::unique_ptr<FileDefaultsStore>, DefaultsError> open(
      std::string domain, std::filesystem::path folder = defaultsFolder());

  std::optional<DefaultsValue> object(std::string_view key) const override;
  std::expected<void, DefaultsError> set(std::string_view key, DefaultsValue value) override;
  std::expected<void, DefaultsError> remove(std::string_view key) override;
  std::vector<std::string> keys() const override;
  std::expected<void, DefaultsError> apply(const Changes& changes) override;

  // Reads the file again, for values another process may have written.
  void reload();
  const std::string& domain() const { return domain_; }
  std::filesystem::path filePath() const;

 private:
  FileDefaultsStore(std::string domain, std::filesystem::path folder);
  void readLocked();
  std::expected<void, DefaultsError> writeLocked();

  std::string domain_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<std::string, DefaultsValue, std::less<>> values_;
  bool unreadable_ = false;  // the file exists but did not parse: keep it aside before replacing it
};

// The JSON form of a whole domain, as the file store writes and reads it.
std::string encodeDefaults(const std::map<std::string, DefaultsValue, std::less<>>& values);
std::optional<std::map<std::string, DefaultsValue, std::less<>>> decodeDefaults(std::string_view json);

}  // namespace quorvale
