#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"

#include <openssl/crypto.h>

namespace quorvale::KeystrokeInjector {

namespace {

void wipe(std::span<char16_t> units) {
  if (!units.empty()) OPENSSL_cleanse(units.data(), units.size_bytes());
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Wipes what it guards when the scope ends, whichever way it ends.
class WipeGuard {
 public:
  explicit WipeGuard(std::span<char16_t> units) : units_(units) {}
  ~WipeGuard() { wipe(units_); }
  WipeGuard(const WipeGuard&) = delete;
  WipeGuard& operator=(const WipeGuard&) = delete;

 private:
  std::span<char16_t> units_;
};

}  // namespace

std::expected<std::vector<char16_t>, KeystrokeError> utf16Units(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(KeystrokeError::invalidText);
  std::vector<char16_t> units;
  // UTF-16 never needs more units than UTF-8 has bytes: one allocation, no moved copies.
  units.reserve(bytes.size());
  auto fail = [&units] {
    wipe(units);
    return std::unexpected(KeystrokeError::invalidText);
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t lead = bytes[i];
    char32_t cp = 0;
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      cp = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      length = 2;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      length = 3;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      length = 4;
      minimum = 0x10000;
    } else {
      return fail();
    }
    if (i + length > bytes.size()) return fail();
    for (std::size_t k = 1; k < length; ++k) {
      const std::uint8_t next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return fail();
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates written as UTF-8 and values past U+10FFFF are not text.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail();
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    cp = 0;
    i += length;
  }
  return units;
}

std::vector<UnitRange> chunks(std::span<const char16_t> units, std::size_t maxLength) {
  std::vector<UnitRange> ranges;
  if (units.empty() || maxLength == 0) return ranges;
  std::size_t start = 0;
  while (true) {
    std::size_t end = std::min(units.size(), start + maxLength);
    if (end != units.size() && end - start > 1 && isHighSurrogate(units[end - 1])) --end;
    ranges.push_back({start, end});
    if (end == units.size()) break;
    start = end;
  }
  return ranges;
}

std::vector<PlanStep> eventPlan(std::span<const char16_t> units) {
  std::vector<PlanStep> plan;
  auto press = [&plan](PlanKey key) {
    plan.push_back(PlanStep::down(key));
    plan.push_back(PlanStep::wait(keyPause));
    plan.push_back(PlanStep::up(key));
    plan.push_back(PlanStep::wait(keyPause));
  };
  plan.push_back(PlanStep::check());
  // Clear the field: caret to the end, select to the start, delete; then Ctrl+U.
  press(PlanKey::end);
  plan.push_back(PlanStep::down(PlanKey::shift));
  plan.push_back(PlanStep::wait(keyPause));
  press(PlanKey::home);
  plan.push_back(PlanStep::up(PlanKey::shift));
  plan.push_back(PlanStep::wait(keyPause));
  press(PlanKey::backSpace);
  // A field without a selection lost one character to that: Ctrl+U takes the rest.
  plan.push_back(PlanStep::down(PlanKey::control));
  plan.push_back(PlanStep::wait(keyPause));
  press(PlanKey::u);
  plan.push_back(PlanStep::up(PlanKey::control));
  plan.push_back(PlanStep::wait(keyPause));
  // The text pauses once a chunk, after its press and its release, however many keys it took.
  for (const auto& range : chunks(units)) {
    plan.push_back(PlanStep::check());
    plan.push_back(PlanStep::typeText(range));
    plan.push_back(PlanStep::wait(textPause));
    plan.push_back(PlanStep::wait(textPause));
  }
  plan.push_back(PlanStep::check());
  press(PlanKey::returnKey);
  return plan;
}

std::expected<void, KeystrokeError> run(std::span<char16_t> units, const std::function<bool()>& stillLocked,
                                        KeystrokeSink& sink) {
  WipeGuard guard(units);
  auto locked = [&] { return stillLocked && stillLocked() && sink.lockerHoldsKeyboard(); };
  for (const auto& step : eventPlan(units)) {
    switch (step.kind) {
      case PlanStep::Kind::checkLocked:
        if (!locked()) return std::unexpected(KeystrokeError::notLocked);
        break;
      case PlanStep::Kind::keyDown:
      case PlanStep::Kind::keyUp:
        // A lock can end between any two keys: every press asks again, releases never wait.
        if (step.kind == PlanStep::Kind::keyDown && !locked()) return std::unexpected(KeystrokeError::notLocked);
        if (!sink.key(step.key, step.kind == PlanStep::Kind::keyDown)) {
          return std::unexpected(KeystrokeError::eventFailed);
        }
        break;
      case PlanStep::Kind::text: {
        // One character at a time, each after its own check: a chunk is many separate key presses.
        const auto chunk = units.subspan(step.range.start, step.range.end - step.range.start);
        std::size_t i = 0;
        while (i < chunk.size()) {
          const std::size_t length = isHighSurrogate(chunk[i]) && i + 1 < chunk.size() ? 2 : 1;
          if (!locked()) return std::unexpected(KeystrokeError::notLocked);
          if (!sink.text(chunk.subspan(i, length))) return std::unexpected(KeystrokeError::eventFailed);
          i += length;
        }
        break;
      }
      case PlanStep::Kind::pause:
        sink.pause(step.seconds);
        break;
    }
  }
  return {};
}

std::expected<void, KeystrokeError> typeWith(std::span<const std::uint8_t> password,
                                             const std::function<bool()>& stillLocked, const SinkOpener& openSink) {
  auto units = utf16Units(password);
  if (!units) return std::unexpected(units.error());
  std::span<char16_t> view(*units);
  WipeGuard guard(view);
  auto sink = openSink(view);
  if (!sink) return std::unexpected(sink.error());
  return run(view, stillLocked, **sink);
}

bool forEachCodePoint(std::span<const char16_t> units, const std::function<bool(char32_t)>& action) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
      cp = 0x10000 + ((static_cast<char32_t>(units[i]) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (!action(cp)) return false;
  }
  return true;
}

}  // namespace quorvale::KeystrokeInjector
