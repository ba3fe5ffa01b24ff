#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/session/KeystrokeInjector.h"

namespace quorvale {
namespace {

using namespace KeystrokeInjector;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::u16string unitsOf(std::string_view text) {
  auto units = utf16Units(bytes(text));
  if (!units) return u"<invalid>";
  return {units->begin(), units->end()};
}

TEST(KeystrokeInjector, Utf16UnitsDecodesEveryPlane) {
  EXPECT_EQ(unitsOf("abc"), u"abc");
  EXPECT_EQ(unitsOf("P\xC3\xA4ss"), u"P\u00e4ss");
  EXPECT_EQ(unitsOf("\xE6\x97\xA5\xE6\x9C\xAC"), u"\u65e5\u672c");
  EXPECT_EQ(unitsOf("\xF0\x9F\x98\x80"), (std::u16string{char16_t(0xD83D), char16_t(0xDE00)}));
}

TEST(KeystrokeInjector, Utf16UnitsRefusesWhatIsNotText) {
  const std::vector<std::string> cases{
      "",                  // nothing at all
      "\x80",              // a continuation byte alone
      "ab\xC3",            // cut short
      "\xC0\xAF",          // overlong slash
      "\xED\xA0\x80",      // a surrogate written as UTF-8
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xFF",              // never valid
  };
  for (const auto& text : cases) {
    auto units = utf16Units(bytes(text));
    ASSERT_FALSE(units.has_value()) << "accepted bytes of length " << text.size();
    EXPECT_EQ(units.error(), KeystrokeError::invalidText);
  }
}

TEST(KeystrokeInjector, ChunksCutAtTwentyWithoutSplittingPairs) {
  struct Case {
    std::u16string units;
    std::vector<UnitRange> expected;
  };
  std::u16string pairAt19(19, u'a');
  pairAt19 += char16_t(0xD83D);
  pairAt19 += char16_t(0xDE00);
  pairAt19 += u"bc";
  const std::vector<Case> cases{
      {u"", {}},
      {std::u16string(20, u'a'), {{0, 20}}},
      {std::u16string(45, u'a'), {{0, 20}, {20, 40}, {40, 45}}},
      {pairAt19, {{0, 19}, {19, 23}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chunks(std::span<const char16_t>(c.units.data(), c.units.size())), c.expected)
        << "length " << c.units.size();
  }
}

// Records what a backend would be asked to do, and can fail or lose the grab on cue.
struct RecordingSink final : KeystrokeSink {
  std::vector<std::string> events;
  std::vector<std::size_t> textLengths;
  Duration paused = 0;
  int failKeyAt = -1;  // index of the key event to refuse
  bool holdsKeyboard = true;

  bool lockerHoldsKeyboard() override { return holdsKeyboard; }
  bool key(PlanKey key, bool down) override {
    static const char* names[] = {"End", "Shift", "Home", "BackSpace", "Return", "Control", "U"};
    if (static_cast<int>(events.size()) == failKeyAt) return false;
    events.push_back(std::string(down ? "+" : "-") + names[static_cast<int>(key)]);
    return true;
  }
  bool text(std::span<const char16_t> units) override {
    events.push_back("text");
    textLengths.push_back(units.size());
    return true;
  }
  void pause(Duration seconds) override { paused += seconds; }
};

// A field with a selection is emptied by the first three keys, one without (i3lock) by Ctrl+U.
const std::vector<std::string> kClearing{"+End",       "-End",       "+Shift",   "+Home", "-Home", "-Shift",
                                         "+BackSpace", "-BackSpace", "+Control", "+U",    "-U",    "-Control"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> texts(std::size_t count) { return std::vector<std::string>(count, "text"); }

TEST(KeystrokeInjector, RunClearsTypesCharactersThenReturnAndWipes) {
  std::u16string password(45, u'x');
  password[19] = u'\xD83D';  // a surrogate pair across the first chunk's end stays one character
  password[20] = u'\xDE00';
  int checks = 0;
  RecordingSink sink;
  auto result = run(
      std::span<char16_t>(password.data(), password.size()), [&] { return ++checks > 0; }, sink);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(sink.events, concat(concat(kClearing, texts(44)), {"+Return", "-Return"}));
  std::vector<std::size_t> lengths(44, 1);
  lengths[19] = 2;
  EXPECT_EQ(sink.textLengths, lengths);
  // Before the run, each of six clearing presses, three chunks, 44 characters, Return's step and press.
  EXPECT_EQ(checks, 1 + 6 + 3 + 44 + 1 + 1);
  // Fourteen key pauses of 12 ms, two of 4 ms after each of the three chunks.
  EXPECT_NEAR(sink.paused, 14 * 0.012 + 3 * 2 * 0.004, 1e-9);
  EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](char16_t u) { return u == 0; }));
}

TEST(KeystrokeInjector, FailuresStopWhereTheTableSays) {
  struct Case {
    const char* name;
    int lockedAnswers;  // how many still-locked questions answer yes
    bool holdsKeyboard;
    int failKeyAt;
    KeystrokeError error;
    std::vector<std::string> posted;
  };
  const std::vector<Case> cases{
      {"unlocked before the run", 0, true, -1, KeystrokeError::notLocked, {}},
      {"unlocked during the clearing", 2, true, -1, KeystrokeError::notLocked, {"+End", "-End"}},
      {"unlocked in the middle of a chunk", 1 + 6 + 1 + 7, true, -1, KeystrokeError::notLocked,
       concat(kClearing, texts(7))},
      {"unlocked at a chunk's end", 1 + 6 + 1 + 20, true, -1, KeystrokeError::notLocked, concat(kClearing, texts(20))},
      {"unlocked just before Return", 1 + 6 + 3 + 45 + 1, true, -1, KeystrokeError::notLocked,
       concat(kClearing, texts(45))},
      {"no locker holds the keyboard", 99, false, -1, KeystrokeError::notLocked, {}},
      {"a key press cannot be made", 99, true, 3, KeystrokeError::eventFailed, {"+End", "-End", "+Shift"}},
  };
  for (const auto& c : cases) {
    std::u16string password(45, u'x');
    int asked = 0;
    RecordingSink sink;
    sink.holdsKeyboard = c.holdsKeyboard;
    sink.failKeyAt = c.failKeyAt;
    auto result = run(
        std::span<char16_t>(password.data(), password.size()), [&] { return asked++ < c.lockedAnswers; }, sink);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(sink.events, c.posted) << c.name;
    EXPECT_TRUE(std::all_of(password.begin(), password.end(), [](char16_t u) { return u == 0; })) << c.name;
  }
}

// Whenever the lock ends, nothing more is pressed: each press follows its own check that said yes.
TEST(KeystrokeInjector, EveryKeyPressHasItsOwnCheck) {
  for (int answers = 0; answers <= 60; ++answers) {
    SCOPED_TRACE(answers);
    std::u16string password(45, u'x');
    std::vector<std::string> log;
    struct LoggingSink final : KeystrokeSink {
      std::vector<std::string>* log;
      bool key(PlanKey, bool down) override {
        log->push_back(down ? "press" : "release");
        return true;
      }
      bool text(std::span<const char16_t>) override {
        log->push_back("press");
        return true;
      }
      void pause(Duration) override {}
    } sink;
    sink.log = &log;
    int asked = 0;
    auto result = run(
        std::span<char16_t>(password.data(), password.size()),
        [&] {
          const bool yes = asked++ < answers;
          log.push_back(yes ? "yes" : "no");
          return yes;
        },
        sink);
    EXPECT_EQ(result.has_value(), answers >= 57);
    bool checked = false;
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i] == "no") {
        EXPECT_EQ(i + 1, log.size()) << "something was posted after the lock ended";
      } else if (log[i] == "yes") {
        checked = true;
      } else if (log[i] == "press") {
        EXPECT_TRUE(checked) << "press " << i << " had no check of its own";
        checked = false;
      }
    }
  }
}

TEST(KeystrokeInjector, TypeWithRefusesBadTextBeforeOpeningAnything) {
  bool opened = false;
  auto opener = [&](std::span<const char16_t>) -> std::expected<std::unique_ptr<KeystrokeSink>, KeystrokeError> {
    opened = true;
    return std::make_unique<RecordingSink>();
  };
  auto bad = bytes("\xC3");
  auto result = typeWith(
      bad, [] { return true; }, opener);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), KeystrokeError::invalidText);
  EXPECT_FALSE(opened);

  auto refusing = [](std::span<const char16_t>) -> std::expected<std::unique_ptr<KeystrokeSink>, KeystrokeError> {
    return std::unexpected(KeystrokeError::eventFailed);
  };
  auto good = bytes("secret");
  result = typeWith(
      good, [] { return true; }, refusing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), KeystrokeError::eventFailed);
}

TEST(KeystrokeInjector, ForEachCodePointJoinsPairs) {
  const std::u16string text = u"a\u00e4\U0001F600";
  std::vector<char32_t> seen;
  forEachCodePoint(std::span<const char16_t>(text.data(), text.size()), [&](char32_t cp) {
    seen.push_back(cp);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', U'\u00e4', U'\U0001F600'}));
}

TEST(KeystrokeInjector, SentencesAreTheSystemsOwn) {
  EXPECT_EQ(message(KeystrokeError::notLocked), "This computer isn\u2019t locked any more, so nothing was typed.");
  UnavailableKeystrokeInjector unavailable;
  EXPECT_FALSE(unavailable.hasAccessibility());
  auto pw = bytes("x");
  EXPECT_EQ(unavailable.type(pw, [] { return true; }).error(), KeystrokeError::noAccessibility);
}

}  // namespace
}  // namespace quorvale
