#include <gtest/gtest.h>

#include <QDBusError>
#include <QVariant>

#include "QuorvaleUnlockCore/session/linux/MutterIdleMonitor.h"

namespace quorvale {
namespace {

QDBusMessage answer(const QVariantList& arguments) {
  auto reply = mutteridle::question(QStringLiteral("GetIdletime")).createReply(arguments);
  return reply;
}

TEST(MutterIdleMonitorTest, AsksTheMonitorWithoutStartingIt) {
  const auto call = mutteridle::question(QStringLiteral("RemoveWatch"), {7u});
  EXPECT_EQ(call.service(), QStringLiteral("org.gnome.Mutter.IdleMonitor"));
  EXPECT_EQ(call.path(), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
  EXPECT_EQ(call.interface(), QStringLiteral("org.gnome.Mutter.IdleMonitor"));
  EXPECT_EQ(call.member(), QStringLiteral("RemoveWatch"));
  EXPECT_EQ(call.arguments(), QVariantList{7u});
  EXPECT_FALSE(call.autoStartService());
}

// An idle time longer than any session stays idle is no reading, whatever the monitor says.
TEST(MutterIdleMonitorTest, AnIdleTimeBeyondAnySessionIsNoReading) {
  const std::pair<qulonglong, bool> cases[] = {
      {0, true},
      {Q_UINT64_C(86400000), true},  // a day
      {mutteridle::kLongestIdleMs, true},
      {mutteridle::kLongestIdleMs + 1, false},
      {Q_UINT64_C(4294967295) * 1000, false},
      {~Q_UINT64_C(0), false},
  };
  for (const auto& [ms, read] : cases) {
    const auto seconds = mutteridle::idleSeconds(answer({QVariant::fromValue(ms)}));
    EXPECT_EQ(seconds.has_value(), read) << ms;
    if (seconds) {
      EXPECT_DOUBLE_EQ(*seconds, static_cast<double>(ms) / 1000.0);
    }
  }
}

TEST(MutterIdleMonitorTest, TakesOnlyUnsignedAnswers) {
  struct Case {
    const char* what;
    QDBusMessage reply;
    std::optional<qulonglong> number;
  };
  const Case cases[] = {
      {"a watch id", answer({QVariant::fromValue(7u)}), 7},
      {"an idle time", answer({QVariant::fromValue(Q_UINT64_C(4200))}), 4200},
      {"a signed number", answer({QVariant::fromValue(-1)}), std::nullopt},
      {"text", answer({QStringLiteral("4200")}), std::nullopt},
      {"a fraction", answer({4.2}), std::nullopt},
      {"nothing", answer({}), std::nullopt},
      {"an error", mutteridle::question(QStringLiteral("GetIdletime")).createErrorReply(QDBusError::Failed, "no"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mutteridle::unsignedAnswer(c.reply), c.number) << c.what;
    if (c.number > mutteridle::kLongestIdleMs) continue;
    const auto seconds = mutteridle::idleSeconds(c.reply);
    EXPECT_EQ(seconds.has_value(), c.number.has_value()) << c.what;
    if (seconds && c.number) {
      EXPECT_DOUBLE_EQ(*seconds, static_cast<double>(*c.number) / 1000.0) << c.what;
    }
  }
}

}  // namespace
}  // namespace quorvale
