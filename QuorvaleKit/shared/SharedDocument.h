#pragma once
// Small JSON documents shared by the maker's applications: every write is a locked read-modify-write
// of the file that bumps its revision, replaces it atomically and is announced to every process.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/shared/SharedChangeNotifier.h"

namespace quorvale {

namespace SharedDocuments {

inline constexpr const char* changedNotification = "app.kelpmarrows.shared.changed";

// The process-wide namespace that keeps test builds and separate installations apart. Only one path
// component is accepted (no "/", not "." or ".."); anything else is ignored with a warning and none is used.
void setNamespace(std::optional<std::string> name);
std::optional<std::string> currentNamespace();

// $XDG_DATA_HOME/Quorvale/Shared[/namespace], made (0700 for each folder made) when missing; computed at each call.
std::filesystem::path folder();

// "namespace/name" while a namespace is set (an empty one included), else the name.
std::string changeKey(std::string_view name);

// The notifier documents use when their owner gives none, kept by the kit context: the session bus on
// the context's loop, or none without a running Qt application. Main thread only.
std::shared_ptr<SharedChangeNotifier> defaultNotifier();

}  // namespace SharedDocuments

// Why an update did not reach the file; the file then still holds what it held before.
struct SharedDocumentError {
  enum class Kind { notLocked, unreadableFileKept, notEncodable, notWritten };
  Kind kind = Kind::notWritten;
  std::string detail;  // the encoder's or the file system's own sentence, when there is one
  std::string message() const;
  friend bool operator==(const SharedDocumentError&, const SharedDocumentError&) = default;
};

namespace shared_detail {

struct StoredJson {
  std::int64_t revision = 0;
  nlohmann::json value;
};

// A shared document is small; a far larger file is not one and is set aside like any unreadable one.
inline constexpr std::size_t kMaxDocumentBytes = 8 * 1024 * 1024;

// An exclusive advisory lock on the document's lock file, held until destroyed. Anything but a regular
// file at the lock path (a link, a FIFO) is replaced by one first; not locked when that fails.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The whole file, none when nothing is at the path, an error when something is there but cannot be read
// as a document (a link, a FIFO, a file too large).
std::expected<std::optional<std::string>, FileError> readFile(const std::filesystem::path& file);
// The two top-level keys; none when the text is not an object with an integer "revision" and a "value"
// or nests deeper than any document may.
std::optional<StoredJson> parseStored(const std::string& bytes);

}  // namespace shared_detail

// A revisioned document `Value` (nlohmann-convertible, equality-comparable) under a name in the shared folder.
// Main thread only. Only an update reports a failure; the next write or reload starts again from the file.
template <class Value>
class SharedDocument {
 public:
  using Importer = std::function<std::optional<Value>()>;
  using ChangeCallback = std::function<void(const Value& previous, const Value& current)>;

  // A null notifier announces nothing and hears nothing.
  SharedDocument(std::string name, Value fallback, std::shared_ptr<SharedChangeNotifier> notifier,
                 Importer importing = {})
      : name_(std::move(name)), value_(fallback), fallback_(std::move(fallback)), notifier_(std::move(notifier)) {
    const std::filesystem::path folder = SharedDocuments::folder();
    url_ = folder / (name_ + ".json");
    lockURL_ = folder / ("." + name_ + ".lock");
    if (auto stored = readStored(false)) {
      revision_ = stored->first;
      value_ = std::move(stored->second);
    } else if (importing) {
      if (auto imported = importing()) {
        value_ = *imported;
        // A file another process wrote since the read above wins over the import.
        write([&](Value& v) { v = *imported; }, true);
      }
    }
    if (notifier_) {
      std::weak_ptr<bool> alive = alive_;
      subscription_ = notifier_->listen([this, alive](const std::string& key) {
        if (!alive.lock()) return;
        if (key == SharedDocuments::changeKey(name_)) reload();
      });
    }
  }

  ~SharedDocument() { subscription_.cancel(); }
  SharedDocument(const SharedDocument&) = delete;
  SharedDocument& operator=(const SharedDocument&) = delete;

  const std::string& name() const { return name_; }
  const Value& value() const { return value_; }
  std::int64_t revision() const { return revision_; }
  const std::filesystem::path& url() const { return url_; }
  const std::filesystem::path& lockURL() const { return lockURL_; }

  // Observers are told just before `value` is assigned.
  Subscription observeValue(std::function<void()> willChange) { return willChange_.add(std::move(willChange)); }

  // Called on the main thread, after the file lock is released, with the previous and the new value.
  void setOnChange(ChangeCallback callback) { onChange_ = std::move(callback); }

  // Changes this process's copy only: nothing is written, announced or passed to onChange.
  void setValue(Value v) { assign(std::move(v)); }

  // Applies `change` to the value last stored in the file (or the fallback), writes it when it differs or when
  // no readable file exists, and announces the write. An error when the change could not be stored: this
  // copy then keeps the value it had.
  std::expected<void, SharedDocumentError> update(const std::function<void(Value&)>& change) {
    const Value old = value_;
    const auto wrote = write(change, false);
    if (!(value_ == old) && onChange_) onChange_(old, value_);
    if (!wrote) return std::unexpected(wrote.error());
    if (*wrote && notifier_) notifier_->post(SharedDocuments::changeKey(name_));
    return {};
  }

  // Takes the file's revision and value when its revision differs from this copy's.
  void reload() {
    auto stored = readStored(false);
    if (!stored || stored->first == revision_) return;
    revision_ = stored->first;
    if (stored->second == value_) return;
    const Value old = value_;
    assign(std::move(stored->second));
    if (onChange_) onChange_(old, value_);
  }

 private:
  using Stored = std::pair<std::int64_t, Value>;

  void assign(Value v) {
    willChange_.notify();
    value_ = std::move(v);
  }

  static std::optional<Stored> decode(const std::string& bytes) {
    auto stored = shared_detail::parseStored(bytes);
    if (!stored) return std::nullopt;
    try {
      return Stored{stored->revision, stored->value.template get<Value>()};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // An undecodable file is set aside. Without the lock it is checked again under the lock first, so that a
  // file another process has just replaced is never moved away. `kept` is set when an unreadable file is
  // still at the path (it could not be set aside), which nothing may then overwrite.
  std::optional<Stored> readStored(bool lockHeld, bool* kept = nullptr) {
    if (kept) *kept = false;
    auto decoded = readAndDecode();
    if (decoded.stored || !decoded.present) return std::move(decoded.stored);
    if (!lockHeld) {
      shared_detail::FileLock lock(lockURL_);
      if (!lock.locked()) {
        if (kept) *kept = true;
        return std::nullopt;
      }
      decoded = readAndDecode();
      if (decoded.stored || !decoded.present) return std::move(decoded.stored);
    }
    // A folder at the path is nobody's document and not ours to move.
    if ((decoded.folder || !setAsideUnreadable(url_, name_)) && kept) *kept = true;
    return std::nullopt;
  }

  struct Decoded {
    bool present = false;  // something is at the path
    bool folder = false;
    std::optional<Stored> stored;
  };
  Decoded readAndDecode() const {
    auto bytes = shared_detail::readFile(url_);
    if (!bytes) return {true, bytes.error().code == EISDIR, std::nullopt};
    if (!*bytes) return {false, false, std::nullopt};
    return {true, false, decode(**bytes)};
  }

  static std::expected<std::string, SharedDocumentError> encode(const Stored& stored) {
    using Kind = SharedDocumentError::Kind;
    try {
      nlohmann::json j = nlohmann::json::object();
      j["revision"] = stored.first;
      j["value"] = stored.second;
      auto bytes = CanonicalJson::write(j);
      if (!bytes) return std::unexpected(SharedDocumentError{Kind::notEncodable, bytes.error().message()});
      return std::move(*bytes);
    } catch (const std::exception& e) {
      return std::unexpected(SharedDocumentError{Kind::notEncodable, e.what()});
    }
  }

  // The locked read-modify-write; true when the file was written, false when nothing needed writing.
  // `onlyWithoutFile` leaves an existing file's value alone (the import's rule).
  std::expected<bool, SharedDocumentError> write(const std::function<void(Value&)>& change, bool onlyWithoutFile) {
    using Kind = SharedDocumentError::Kind;
    shared_detail::FileLock lock(lockURL_);
    // Without the lock another writer's update could be lost between our read and our rename.
    if (!lock.locked()) return std::unexpected(SharedDocumentError{Kind::notLocked, {}});
    bool kept = false;
    std::optional<Stored> read = readStored(true, &kept);
    if (kept) return std::unexpected(SharedDocumentError{Kind::unreadableFileKept, {}});
    Stored base = read ? std::move(*read) : Stored{0, fallback_};
    Value next = base.second;
    if (!(onlyWithoutFile && read)) change(next);
    if (next == base.second) {
      if (readStored(true)) {
        revision_ = base.first;
        assign(std::move(base.second));
        return false;
      }
    }
    // Past the largest revision the count starts over; readers take any other revision.
    base.first = base.first == std::numeric_limits<std::int64_t>::max() ? 1 : base.first + 1;
    base.second = next;
    const auto bytes = encode(base);
    if (!bytes) return std::unexpected(bytes.error());
    // Written while the lock is held, so no other writer can slip in between the read and the rename.
    if (const auto written = writeFileAtomically(url_, *bytes); !written)
      return std::unexpected(SharedDocumentError{Kind::notWritten, written.error().message()});
    revision_ = base.first;
    assign(std::move(next));
    return true;
  }

  std::string name_;
  Value value_;
  Value fallback_;
  std::shared_ptr<SharedChangeNotifier> notifier_;
  std::filesystem::path url_;
  std::filesystem::path lockURL_;
  std::int64_t revision_ = 0;
  ChangeCallback onChange_;
  ObserverList<> willChange_;
  Subscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvale
