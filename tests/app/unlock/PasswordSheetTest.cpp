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

// A wrong password is asked for again in the same sheet, which says why and has the field ready.
TEST(PasswordSheet, AfterAWrongPasswordTheSameSheetAsksAgainWithTheFieldFocused) {
  app();
  PasswordSheetPrompt prompt;
  std::vector<PasswordSheet*> sheets;
  std::vector<QString> problems;
  std::vector<bool> focused;
  int focusWaits = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* sheet = dynamic_cast<PasswordSheet*>(QApplication::activeModalWidget());
    // A sheet whose answer is being checked waits with its field off.
    if (!sheet || !sheet->field().isEnabled()) return;
    // The window system hands over the keyboard in its own time: give it a few seconds.
    if (QApplication::focusWidget() != &sheet->field() && ++focusWaits < 500) return;
    focusWaits = 0;
    sheets.push_back(sheet);
    problems.push_back(sheet->problemText());
    focused.push_back(QApplication::focusWidget() == &sheet->field());
    sheet->field().setText(sheets.size() == 1 ? QStringLiteral("wrong") : QStringLiteral("right"));
    sheet->accept();
  });
  poll.start(10);
  std::vector<std::string> answers;
  std::atomic<bool> done{false};
  std::thread asker([&] {
    for (int i = 0; i < 2; ++i) {
      auto answer = prompt.askPassword("open your saved face", "Password: ");
      answers.emplace_back(answer ? std::string(answer->span().begin(), answer->span().end()) : "<none>");
      if (i == 0) prompt.turnedDown(OwnerPromptTexts::wrongPassword);
    }
    prompt.finished();
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  EXPECT_EQ(answers, (std::vector<std::string>{"wrong", "right"}));
  ASSERT_EQ(sheets.size(), 2U);
  EXPECT_EQ(sheets[0], sheets[1]) << "asked again in place, not in a new window";
  EXPECT_EQ(problems, (std::vector<QString>{QString(), QStringLiteral("That isn\u2019t your login password.")}));
  EXPECT_EQ(focused, (std::vector<bool>{true, true}));
  EXPECT_EQ(prompt.sheet(), nullptr) << "the sheet goes once the check is over";
}

TEST(PasswordSheet, TheMainThreadIsNeverBlockedByAPrompt) {
  app();
  EXPECT_EQ(PasswordSheetPrompt().askPassword("open your saved face", "Password: "), std::nullopt);
}

}  // namespace
}  // namespace quorvale
