#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "QuorvaleKit/system/widgets/LockScreenWindow.h"
#include "QuorvaleKit/system/widgets/MoveOfferDialogs.h"

namespace quorvale {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "lock-screen-window-test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication application(argc, argv);
  return application;
}

// A backend that records what a window server with a lock-screen space was asked.
class RecordingSpace final : public LockScreenSpaceBackend {
 public:
  bool available = true;
  std::vector<int> spacesMade;
  std::vector<std::uint64_t> added, removed;
  bool isAvailable() override { return available; }
  void createSpace(int level) override { spacesMade.push_back(level); }
  void addWindow(std::uint64_t id) override { added.push_back(id); }
  void removeWindow(std::uint64_t id) override { removed.push_back(id); }
};

TEST(LockScreenWindow, NeverShownAboveALinuxLocker) {
  app();
  EXPECT_FALSE(LockScreenWindow::isAvailable());
  LockScreenSpaces linuxSpaces{std::make_shared<UnavailableLockScreenSpace>(), false};
  LockScreenWindow window(new QLabel("island"), QRect(10, 10, 200, 40), &linuxSpaces, [] { return true; });
  EXPECT_FALSE(window.show(QRect(0, 0, 300, 50)));
  EXPECT_FALSE(window.isOnLockScreen());
  EXPECT_FALSE(window.panel().isVisible());
  EXPECT_FALSE(linuxSpaces.spaceMade);
}

TEST(LockScreenWindow, ShowsOnlyWhileLockedAndJoinsTheSpaceOnce) {
  app();
  auto backend = std::make_shared<RecordingSpace>();
  LockScreenSpaces spaces{backend, false};
  bool locked = false;
  LockScreenWindow window(new QLabel("island"), QRect(10, 10, 200, 40), &spaces, [&] { return locked; });
  EXPECT_FALSE(window.acceptsMouse());
  EXPECT_EQ(window.panel().geometry(), QRect(10, 10, 200, 40));

  EXPECT_FALSE(window.show(QRect(0, 0, 300, 50)));  // unlocked: nothing touched
  EXPECT_EQ(window.panel().geometry(), QRect(10, 10, 200, 40));
  EXPECT_TRUE(backend->spacesMade.empty());

  locked = true;
  EXPECT_TRUE(window.show(QRect(0, 0, 300, 50)));
  EXPECT_TRUE(window.show(QRect(5, 0, 300, 50)));
  EXPECT_EQ(window.panel().geometry(), QRect(5, 0, 300, 50));
  EXPECT_EQ(backend->spacesMade, std::vector<int>{400});
  ASSERT_EQ(backend->added.size(), 1u) << "added to the space once";
  EXPECT_TRUE(window.panel().isVisible());

  // Still shown, but the screen unlocked: show answers false and moves nothing.
  locked = false;
  EXPECT_FALSE(window.show(QRect(50, 50, 10, 10)));
  EXPECT_EQ(window.panel().geometry(), QRect(5, 0, 300, 50));

  window.hide();
  EXPECT_FALSE(window.isOnLockScreen());
  EXPECT_FALSE(window.panel().isVisible());
  EXPECT_EQ(backend->removed, backend->added);
  window.hide();  // again: nothing more is removed
  EXPECT_EQ(backend->removed.size(), 1u);

  // A second window shares the one space.
  locked = true;
  LockScreenWindow second(nullptr, QRect(0, 0, 10, 10), &spaces, [&] { return locked; });
  EXPECT_TRUE(second.show(QRect(0, 0, 10, 10)));
  EXPECT_EQ(backend->spacesMade.size(), 1u);
  EXPECT_EQ(backend->added.size(), 2u);
}

TEST(LockScreenWindow, UnavailableBackendAnswersFalseAndMakesNoSpace) {
  app();
  auto backend = std::make_shared<RecordingSpace>();
  backend->available = false;
  LockScreenSpaces spaces{backend, false};
  LockScreenWindow window(nullptr, QRect(0, 0, 10, 10), &spaces, [] { return true; });
  EXPECT_FALSE(window.show(QRect(0, 0, 10, 10)));
  EXPECT_TRUE(backend->spacesMade.empty());
  EXPECT_TRUE(backend->added.empty());
  window.hide();
  EXPECT_TRUE(backend->removed.empty());
}

TEST(LockScreenWindow, PreviewPanelIsFramelessOnTopUnfocusedAndMouseOptional) {
  app();
  LockScreenSpaces spaces{std::make_shared<UnavailableLockScreenSpace>(), false};
  LockScreenWindow window(new QLabel("preview"), QRect(0, 0, 120, 30), &spaces, [] { return false; });
  window.showPreview(QRect(20, 30, 120, 30));
  QWidget& panel = window.panel();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.geometry(), QRect(20, 30, 120, 30));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(panel.isActiveWindow());
  EXPECT_FALSE(window.isOnLockScreen());
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
  window.setAcceptsMouse(true);
  EXPECT_TRUE(window.acceptsMouse());
  EXPECT_FALSE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
  window.hide();
  EXPECT_FALSE(panel.isVisible());
}

TEST(MoveOfferDialogs, TheBoxCarriesTheTextsAndReportsTheAnswer) {
  app();
  struct Case {
    bool clickMove;
    bool tick;
  };
  for (const auto& c : std::vector<Case>{{true, false}, {false, true}, {false, false}, {true, true}}) {
    MoveOfferDialogs dialogs;
    QString seenText, seenInfo, seenBox;
    QStringList buttons;
    dialogs.beforeRun = [&](QMessageBox& box) {
      seenText = box.text();
      seenInfo = box.informativeText();
      seenBox = box.checkBox() != nullptr ? box.checkBox()->text() : QString();
      for (auto* b : box.buttons()) buttons << b->text();
      EXPECT_EQ(box.textFormat(), Qt::PlainText);
      QTimer::singleShot(0, &box, [&box, c] {
        if (c.tick) box.checkBox()->setChecked(true);
        auto* button =
            c.clickMove ? MoveOfferDialogs::moveButton(box) : box.findChild<QAbstractButton*>(QStringLiteral("notNow"));
        button->click();
      });
    };
    const auto answer = dialogs.askToMove("Move <b>Quorvale Unlock</b> to your applications?", "Why.");
    EXPECT_EQ(answer.move, c.clickMove);
    EXPECT_EQ(answer.suppress, c.tick);
    EXPECT_EQ(seenText, "Move <b>Quorvale Unlock</b> to your applications?");
    EXPECT_EQ(seenInfo, "Why.");
    EXPECT_EQ(seenBox, QString::fromUtf8("Don\u2019t ask again"));
    EXPECT_TRUE(buttons.contains("Move to Your Applications"));
    EXPECT_TRUE(buttons.contains("Not Now"));
  }
}

TEST(MoveOfferDialogs, FailureAlertShowsBothTexts) {
  app();
  MoveOfferDialogs dialogs;
  QString text, info;
  dialogs.beforeRun = [&](QMessageBox& box) {
    text = box.text();
    info = box.informativeText();
    QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
  };
  dialogs.showFailure("Quorvale Unlock couldn\u2019t be moved", "It broke. You can move it yourself instead.");
  EXPECT_EQ(text, QString::fromUtf8("Quorvale Unlock couldn\u2019t be moved"));
  EXPECT_EQ(info, "It broke. You can move it yourself instead.");
}

// File names are the user's and may hold anything; no label of either box reads them as markup.
TEST(MoveOfferDialogs, FileNamesInEitherTextAreShownAsPlainText) {
  app();
  const std::string name =
      "Another program named \u201c<img src=\"/tmp/x.png\"><b>Unlock</b>\u201d is already in ~/.local/bin.";
  auto labelsOf = [](QMessageBox& box) {
    std::vector<std::pair<QString, Qt::TextFormat>> labels;
    for (auto* label : box.findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) labels.emplace_back(label->text(), label->textFormat());
    }
    return labels;
  };
  for (const bool failure : {false, true}) {
    MoveOfferDialogs dialogs;
    std::vector<std::pair<QString, Qt::TextFormat>> labels;
    dialogs.beforeRun = [&](QMessageBox& box) {
      labels = labelsOf(box);
      QTimer::singleShot(0, &box, [&box] {
        for (auto* button : box.buttons()) {
          if (box.buttonRole(button) == QMessageBox::RejectRole || box.buttonRole(button) == QMessageBox::AcceptRole) {
            button->click();
            return;
          }
        }
      });
    };
    if (failure) {
      dialogs.showFailure("<i>" + name, name);
    } else {
      dialogs.askToMove("<i>" + name, name);
    }
    int named = 0;
    for (const auto& [text, format] : labels) {
      if (!text.contains("<img")) continue;
      ++named;
      EXPECT_EQ(format, Qt::PlainText) << text.toStdString();
    }
    EXPECT_EQ(named, 2) << (failure ? "failure" : "offer");
  }
}

}  // namespace
}  // namespace quorvale
