// The owner check's password sheet: asked from another thread, shown modally on the main thread
// with the reason and hidden text; Cancel answers none; the typed text leaves the field.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <atomic>
#include <thread>

#include "QuorvaleUnlock/app/PasswordSheet.h"

namespace quorvale {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "PasswordSheetTest";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  return application;
}

struct Answer {
  bool accept = false;
  QString text;
};

// Asks on a thread of its own while the main thread answers the sheet that appears.
std::optional<std::string> ask(const Answer& answer, QString* shownReason, QLineEdit::EchoMode* echo) {
  app();
  std::optional<SecretBytes> result;
  std::atomic<bool> done{false};
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* sheet = dynamic_cast<PasswordSheet*>(QApplication::activeModalWidget());
    if (!sheet) return;
    *shownReason = sheet->reasonText();
    *echo = sheet->field().echoMode();
    sheet->field().setText(answer.text);
    if (answer.accept) {
      sheet->accept();
    } else {
      sheet->reject();
    }
  });
  poll.start(10);
  std::thread asker([&] {
    result = PasswordSheetPrompt().askPassword("save your face", "Password: ");
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  if (!result) return std::nullopt;
  return std::string(result->span().begin(), result->span().end());
}

TEST(PasswordSheet, TheTypedPasswordIsAnsweredWithTheReasonShownAndTheTextHidden) {
  QString reason;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  EXPECT_EQ(ask({true, QStringLiteral("s3cret é")}, &reason, &echo), "s3cret \xc3\xa9");
  EXPECT_EQ(reason, "Quorvale Unlock wants to save your face.");
  EXPECT_EQ(echo, QLineEdit::Password);
}

TEST(PasswordSheet, CancelAnswersNone) {
  QString reason;
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  EXPECT_EQ(ask({false, QStringLiteral("typed then cancelled")}, &reason, &echo), std::nullopt);
}

TEST(PasswordSheet, TakingThePasswordEmptiesTheField) {
  app();
  PasswordSheet sheet;
  sheet.field().setText(QStringLiteral("hunter2"));
  const SecretBytes taken = sheet.takePassword();
  EXPECT_EQ(std::string(taken.span().begin(), taken.span().end()), "hunter2");
  EXPECT_TRUE(sheet.field().text().isEmpty());
}

TEST(PasswordSheet, TheMainThreadIsNeverBlockedByAPrompt) {
  app();
  EXPECT_EQ(PasswordSheetPrompt().askPassword("open your saved face", "Password: "), std::nullopt);
}

}  // namespace
}  // namespace quorvale
