// The owner check's password sheet: asked from another thread, shown modally on the main thread
// with the reason and hidden text, blocking no other window; Cancel answers none; the typed text leaves the field;
// quitting with the sheet up ends the vault's attempt and the program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleUnlock/app/PasswordSheet.h"
#include "tests/support/MemoryScan.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/StorageFakes.h"

namespace quorvale {
namespace {

QApplication& app() { return test::offscreenApplication(); }

// The sheet now shown, if any.
PasswordSheet* shownSheet() {
  for (auto* widget : QApplication::topLevelWidgets())
    if (auto* sheet = qobject_cast<PasswordSheet*>(widget); sheet && sheet->isVisible()) return sheet;
  return nullptr;
}

// The owner check answered as a cancel, and its sheet gone.
void expectCancelledWithNoSheetLeft(const std::shared_future<Vault::UnlockResult>& attempt) {
  ASSERT_EQ(attempt.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const auto result = attempt.get();
  ASSERT_FALSE(result.has_value());
  const auto* owner = std::get_if<OwnerCheckError>(&result.error().error);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->kind, OwnerCheckError::Kind::cancelled);
  QApplication::processEvents();
  EXPECT_EQ(shownSheet(), nullptr) << "no sheet is left behind";
}

// The sheet's Cancel, found as the user finds it: by its label.
HouseButton* cancelOf(PasswordSheet& sheet) {
  for (auto* button : sheet.findChildren<HouseButton*>())
    if (button->text() == QStringLiteral("Cancel")) return button;
  return nullptr;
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
    auto* sheet = shownSheet();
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

// The owner check as the vault runs it, on a thread of its own while the main thread runs events: asks,
// checks (`checking`, on that thread), turns the answer down and asks again, then ends. The answers,
// "<none>" for none, which ends the asking.
std::vector<std::string> askTwice(PasswordSheetPrompt& prompt, const std::function<void()>& checking = {}) {
  std::vector<std::string> answers;
  std::atomic<bool> done{false};
  std::thread asker([&] {
    for (int i = 0; i < 2; ++i) {
      auto answer = prompt.askPassword("open your saved face", "Password: ");
      answers.emplace_back(answer ? std::string(answer->span().begin(), answer->span().end()) : "<none>");
      if (!answer || i == 1) break;
      if (checking) checking();
      prompt.turnedDown(OwnerPromptTexts::wrongPassword);
    }
    prompt.finished();
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  return answers;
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
    auto* sheet = shownSheet();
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
  EXPECT_EQ(askTwice(prompt), (std::vector<std::string>{"wrong", "right"}));
  ASSERT_EQ(sheets.size(), 2U);
  EXPECT_EQ(sheets[0], sheets[1]) << "asked again in place, not in a new window";
  EXPECT_EQ(problems, (std::vector<QString>{QString(), QStringLiteral("That isn\u2019t your login password.")}));
  EXPECT_EQ(focused, (std::vector<bool>{true, true}));
  EXPECT_EQ(prompt.sheet(), nullptr) << "the sheet goes once the check is over";
}

// While the answer is checked the field waits. A second Return (people press it twice) must press
// nothing: left to Qt, the keyboard would go to Cancel, whose Return cancels.
TEST(PasswordSheet, ReturnWhileTheAnswerIsCheckedPressesNothingAndTheFieldGetsTheKeyboardBack) {
  app();
  PasswordSheet sheet;
  sheet.setTexts(PasswordSheet::reasonSentence("open your saved face"), QStringLiteral("Password:"));
  sheet.show();
  sheet.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
  sheet.field().setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &sheet.field(); }));
  std::vector<bool> answers;
  QObject::connect(&sheet, &PasswordSheet::answered, [&](bool accepted) { answers.push_back(accepted); });
  sheet.setChecking(true);
  QApplication::processEvents();
  QWidget* holder = QApplication::focusWidget();
  ASSERT_NE(cancelOf(sheet), nullptr);
  EXPECT_NE(holder, static_cast<QWidget*>(cancelOf(sheet))) << "Cancel took the keyboard";
  QTest::keyClick(holder ? holder : static_cast<QWidget*>(&sheet), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(answers.empty()) << "the Return answered the sheet while it was checked";
  sheet.setChecking(false);
  EXPECT_EQ(QApplication::focusWidget(), &sheet.field());
}

// Cancel while the answer is checked: the check in hand cannot be called back, but a wrong password
// is not asked for again: the owner check ends as cancelled, and the sheet goes at once.
TEST(PasswordSheet, CancelWhileTheAnswerIsCheckedEndsTheCheckInsteadOfAskingAgain) {
  app();
  PasswordSheetPrompt prompt;
  std::atomic<bool> cancelled{false};
  bool hiddenAtCancel = false;
  int shownAnswers = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* sheet = prompt.sheet();
    if (!sheet) return;
    if (sheet->isVisible() && sheet->field().isEnabled()) {
      // The first ask, or (the fault) the second: answered so that nothing hangs.
      ++shownAnswers;
      sheet->field().setText(QStringLiteral("asked again"));
      sheet->accept();
    } else if (!sheet->field().isEnabled() && !cancelled) {
      QTest::mouseClick(cancelOf(*sheet), Qt::LeftButton);
      QApplication::processEvents();
      hiddenAtCancel = !sheet->isVisible();
      cancelled = true;
    }
  });
  poll.start(10);
  // The system takes its time; Cancel is clicked meanwhile.
  const auto answers = askTwice(prompt, [&] {
    while (!cancelled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"asked again", "<none>"}));
  EXPECT_EQ(shownAnswers, 1) << "the sheet asked again after Cancel";
  EXPECT_TRUE(hiddenAtCancel) << "Cancel left the sheet up";
  EXPECT_EQ(prompt.sheet(), nullptr);
}

TEST(PasswordSheet, TheMainThreadIsNeverBlockedByAPrompt) {
  app();
  EXPECT_EQ(PasswordSheetPrompt().askPassword("open your saved face", "Password: "), std::nullopt);
}

// The typed password as UTF-16, as the field holds it, on pages a dump leaves out, made at run
// time so that no copy sits in the program's own data.
SecretBytes utf16Needle(const SecretBytes& ascii) {
  SecretBytes needle(ascii.size() * 2);
  for (std::size_t i = 0; i < ascii.size(); ++i) needle.data()[2 * i] = ascii.data()[i];
  return needle;
}

// Once accepted, the password typed into the sheet is nowhere in the process's memory as the
// field held it. The test keeps a reference to the field's own text buffer, so that buffer stays
// where the scan sees it whatever the allocator does next: it must have been wiped in place.
TEST(PasswordSheet, TheAcceptedPasswordLeavesNoCopyInMemory) {
  app();
  SecretBytes typed(24);
  for (std::size_t i = 0; i < typed.size(); ++i) typed.data()[i] = static_cast<std::uint8_t>('a' + (i * 7 + 3) % 26);
  const SecretBytes needle = utf16Needle(typed);
  PasswordSheetPrompt prompt;
  std::optional<SecretBytes> answer;
  std::atomic<bool> asked{false};
  QTimer poll;
  bool typedIn = false;
  QString fieldBuffer;  // shares the field's buffer; never a copy of its own
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* sheet = shownSheet();
    if (!sheet || typedIn || !sheet->field().isEnabled()) return;
    typedIn = true;
    for (const std::uint8_t c : typed.span()) QTest::keyClick(&sheet->field(), static_cast<char>(c));
    fieldBuffer = sheet->field().text();
    EXPECT_EQ(test::occurrencesInDumpedMemory(needle.span()), 1U) << "the field holds what was typed";
    QTest::mouseClick(sheet->unlockButton(), Qt::LeftButton);
  });
  poll.start(10);
  std::thread asker([&] {
    answer = prompt.askPassword("open your saved face", "Password: ");
    asked = true;
  });
  while (!asked) QApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  poll.stop();
  ASSERT_TRUE(typedIn);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(std::equal(answer->span().begin(), answer->span().end(), typed.span().begin(), typed.span().end()));
  EXPECT_EQ(test::occurrencesInDumpedMemory(needle.span()), 0U) << "while the answer is checked";
  EXPECT_EQ(fieldBuffer.size(), static_cast<qsizetype>(typed.size()));
  EXPECT_TRUE(std::all_of(fieldBuffer.cbegin(), fieldBuffer.cend(), [](QChar c) { return c.unicode() == 0; }))
      << "the field's own buffer was not wiped";
  fieldBuffer = QString();
  prompt.finished();
  QApplication::processEvents();
  EXPECT_EQ(test::occurrencesInDumpedMemory(needle.span()), 0U) << "once the sheet is gone";
}

// Opaque in both appearances, in its own inks; the body drawn is the body described.
TEST(PasswordSheet, TheSheetIsOpaqueAndInkedForEachAppearance) {
  app();
  for (const Appearance a : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(a == Appearance::dark ? "dark" : "light");
    const PasswordSheet::Look look = PasswordSheet::describe(a);
    EXPECT_EQ(look.body.alpha(), 255);
    EXPECT_EQ(look.ink, House::ink().resolve(a));
    EXPECT_EQ(look.warning, House::warningInk().resolve(a));
    // Dark ink on a light body and the reverse: the text stands out whatever is behind.
    EXPECT_GT(std::abs(look.body.lightnessF() - look.ink.lightnessF()), 0.6);
    PasswordSheet sheet;
    setWidgetAppearance(&sheet, a);
    sheet.setTexts(PasswordSheet::reasonSentence("open your saved face"), QStringLiteral("Password:"));
    const QImage drawn = sheet.grab().toImage();
    const QColor middle = drawn.pixelColor(drawn.width() / 2, drawn.height() - 12);
    EXPECT_EQ(middle.alpha(), 255);
    EXPECT_EQ(middle.rgb(), look.body.rgb());
  }
}

// The desktop turns dark while the sheet is up: title and reason follow, not only the body.
TEST(PasswordSheet, SwitchingToDarkWhileShownRestylesTheTexts) {
  app();
  auto& appearance = AppearanceMonitor::shared();
  appearance.setOverride(Appearance::light);
  PasswordSheet sheet;
  sheet.setTexts(PasswordSheet::reasonSentence("open your saved face"), QStringLiteral("Password:"));
  sheet.show();
  const QString lightInk = PasswordSheet::describe(Appearance::light).ink.name(QColor::HexArgb);
  EXPECT_TRUE(sheet.titleLabel().styleSheet().contains(lightInk)) << sheet.titleLabel().styleSheet().toStdString();
  appearance.setOverride(Appearance::dark);
  QApplication::processEvents();
  const QString darkInk = PasswordSheet::describe(Appearance::dark).ink.name(QColor::HexArgb);
  EXPECT_TRUE(sheet.titleLabel().styleSheet().contains(darkInk)) << sheet.titleLabel().styleSheet().toStdString();
  EXPECT_TRUE(sheet.reasonLabel().styleSheet().contains(darkInk)) << sheet.reasonLabel().styleSheet().toStdString();
  EXPECT_EQ(sheet.look(), PasswordSheet::describe(Appearance::dark));
  appearance.setOverride(std::nullopt);
}

// After a wrong password the sheet grows to show the whole explanation, and shrinks when it goes.
TEST(PasswordSheet, AWrongPasswordGrowsTheSheetToShowTheWholeProblem) {
  app();
  PasswordSheet sheet;
  sheet.setTexts(PasswordSheet::reasonSentence("save your face and login password"), QStringLiteral("Password:"));
  sheet.show();
  QApplication::processEvents();
  const int before = sheet.height();
  sheet.setProblem(
      QStringLiteral("That isn\u2019t your login password. Type the password you log in with; after "
                     "several wrong tries you wait a little before the next."));
  QApplication::processEvents();
  const QLabel& problem = sheet.problemLabel();
  EXPECT_GT(sheet.height(), before);
  EXPECT_GE(problem.height(), problem.heightForWidth(problem.width())) << "the problem's lines are cut off";
  EXPECT_LE(problem.geometry().bottom(), sheet.unlockButton()->geometry().top());
  EXPECT_LE(sheet.unlockButton()->geometry().bottom(), sheet.height());
  QTest::keyClick(&sheet.field(), Qt::Key_A);
  QApplication::processEvents();
  EXPECT_EQ(sheet.height(), before) << "typing again hides the problem and the room it took";
}

// Asks the prompt as the device's owner check does: the password, then the end of the check.
class PromptingOwnerCheck final : public OwnerCheck {
 public:
  explicit PromptingOwnerCheck(std::shared_ptr<OwnerPrompt> prompt) : prompt_(std::move(prompt)) {}
  std::expected<void, OwnerCheckError> authenticate(const std::string& reason) override {
    {
      std::unique_lock guard(mutex_);
      started_ = true;
      changed_.notify_all();
      changed_.wait(guard, [&] { return released_; });
    }
    auto answer = prompt_->askPassword(reason, "Password: ");
    prompt_->finished();
    if (!answer) return std::unexpected(OwnerCheckError::cancelled());
    return {};
  }
  void release() {
    std::lock_guard guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // The vault's thread has taken up the attempt.
  void waitUntilStarted() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return started_; });
  }

 private:
  std::shared_ptr<OwnerPrompt> prompt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
};

// Ends the test program with a message when `what` has not finished in time: a shut-down that
// waits for itself would otherwise hang until CTest's own limit.
class Watchdog {
 public:
  Watchdog(const char* what, std::chrono::seconds limit)
      : thread_([this, what, limit] {
          std::unique_lock guard(mutex_);
          if (!changed_.wait_for(guard, limit, [&] { return done_; })) {
            std::fprintf(stderr, "%s did not end within %lld s\n", what, static_cast<long long>(limit.count()));
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard guard(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// The application's shut-down: its event loop ends (the user quit, or SIGTERM at log-out), then the
// vault goes and joins its attempt, which was asking with the sheet, either up or still on its way.
TEST(PasswordSheet, QuittingWhileTheSheetAsksEndsTheAttemptAndTheProgram) {
  app();
  for (const bool sheetUp : {true, false}) {
    SCOPED_TRACE(sheetUp ? "the sheet up" : "the ask on its way to the main thread");
    auto prompt = std::make_shared<PasswordSheetPrompt>();
    auto check = std::make_shared<PromptingOwnerCheck>(prompt);
    auto vault = std::make_unique<Vault>(std::make_shared<test::InMemoryKeyStore>(), check, nullptr);
    const auto attempt = vault->unlock("open your saved face");
    check->waitUntilStarted();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (prompt->sheet() && prompt->sheet()->isVisible()) QCoreApplication::exit(0);
    });
    if (sheetUp) {
      check->release();
      poll.start(10);
    } else {
      QMetaObject::invokeMethod(
          qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
    EXPECT_EQ(QApplication::exec(), 0);
    poll.stop();
    // The ask now finds a main thread that runs no more events.
    if (!sheetUp) check->release();
    {
      // Generous: a loaded machine; what fails hangs for good.
      Watchdog watchdog("the shut-down with the owner check's sheet asking", std::chrono::seconds(30));
      vault.reset();
      prompt.reset();
    }
    ASSERT_NO_FATAL_FAILURE(expectCancelledWithNoSheetLeft(attempt));
  }
}

// Quit ends the program from anywhere while the sheet asks: Ctrl+Q in the sheet, and the Quit of
// another of the application's windows, which the sheet must not block. The sheet answers none, as a
// cancel, and goes.
TEST(PasswordSheet, QuitIsInReachFromTheSheetAndFromEveryOtherWindow) {
  app();
  for (const bool fromSheet : {true, false}) {
    SCOPED_TRACE(fromSheet ? "Ctrl+Q in the sheet" : "Quit in the settings window");
    int quits = 0;
    auto prompt = std::make_shared<PasswordSheetPrompt>([&quits] {
      ++quits;
      QCoreApplication::exit(0);
    });
    QWidget settings;
    auto* quit = new QPushButton(QStringLiteral("Quit Quorvale Unlock"), &settings);
    QObject::connect(quit, &QPushButton::clicked, [&quits] {
      ++quits;
      QCoreApplication::exit(0);
    });
    settings.resize(300, 200);
    settings.show();
    auto check = std::make_shared<PromptingOwnerCheck>(prompt);
    auto vault = std::make_unique<Vault>(std::make_shared<test::InMemoryKeyStore>(), check, nullptr);
    const auto attempt = vault->unlock("open your saved face");
    check->waitUntilStarted();
    check->release();
    bool done = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* sheet = shownSheet();
      if (!sheet || done) return;
      // Keys go to the window that has the keyboard, as they do for the user typing in the sheet.
      if (fromSheet && QApplication::activeWindow() != sheet) return;
      done = true;
      if (fromSheet) {
        QTest::keyClick(&sheet->field(), Qt::Key_Q, Qt::ControlModifier);
      } else {
        // Through the window, as the window system delivers it: a window a modal sheet blocks drops it.
        QTest::mouseClick(settings.windowHandle(), Qt::LeftButton, {}, quit->mapTo(&settings, quit->rect().center()));
      }
    });
    poll.start(10);
    // What fails never returns from here: the watchdog ends the program with a message.
    Watchdog watchdog("the quit with the sheet up", std::chrono::seconds(30));
    EXPECT_EQ(QApplication::exec(), 0);
    poll.stop();
    EXPECT_EQ(quits, 1);
    vault.reset();
    prompt.reset();
    ASSERT_NO_FATAL_FAILURE(expectCancelledWithNoSheetLeft(attempt));
  }
}

}  // namespace
}  // namespace quorvale
