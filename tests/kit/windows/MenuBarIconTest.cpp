#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <string>
#include <vector>

#include "QuorvaleKit/windows/MenuBarIcon.h"
#include "tests/kit/design/DesignTestSupport.h"
#include "tests/support/PretendStatusItem.h"

namespace quorvale {
namespace {

// One icon on a pretend item, with a caller that records its panel's opening and closing.
struct IconHarness {
  explicit IconHarness(std::optional<QString> autosave = std::nullopt) {
    test::designApplication();
    icon = std::make_unique<MenuBarIcon>(
        item, defaults, QIcon(), QStringLiteral("Quorvale Clock"), std::move(autosave),
        [this](StatusItem& button) {
          trace.push_back("open");
          openedFor = &button;
        },
        [this] { trace.push_back(item->visible ? "close (item shown)" : "close (item hidden)"); });
  }

  std::shared_ptr<test::PretendStatusItem> item = std::make_shared<test::PretendStatusItem>();
  InMemoryDefaultsStore defaults;
  std::unique_ptr<MenuBarIcon> icon;
  std::vector<std::string> trace;
  StatusItem* openedFor = nullptr;
};

TEST(MenuBarIcon, StartsVisibleUnlessTheSettingIsAStoredFalse) {
  const struct {
    const char* name;
    std::optional<DefaultsValue> stored;
    bool visible;
  } cases[] = {
      {"nothing stored", std::nullopt, true},
      {"true", DefaultsValue::boolean(true), true},
      {"false", DefaultsValue::boolean(false), false},
      {"an integer 0", DefaultsValue::integer(0), true},
      {"a string", DefaultsValue::string("false"), true},
  };
  for (const auto& c : cases) {
    test::designApplication();
    auto item = std::make_shared<test::PretendStatusItem>();
    InMemoryDefaultsStore defaults;
    if (c.stored) {
      ASSERT_TRUE(defaults.set(MenuBarIcon::defaultsKey, *c.stored));
    }
    MenuBarIcon icon(
        item, defaults, QIcon(), QStringLiteral("label"), QStringLiteral("clock"), [](StatusItem&) {}, [] {});
    EXPECT_EQ(item->visible, c.visible) << c.name;
    EXPECT_EQ(MenuBarIcon::showsIcon(defaults), c.visible) << c.name;
    // Starting up writes nothing back, whatever was stored.
    EXPECT_EQ(defaults.object(MenuBarIcon::defaultsKey), c.stored) << c.name;
  }
}

TEST(MenuBarIcon, DressesTheItemAndLetsTheUserRemoveIt) {
  IconHarness h(QStringLiteral("clock-item"));
  EXPECT_EQ(h.item->label, QStringLiteral("Quorvale Clock"));
  EXPECT_EQ(h.item->autosaveName, QStringLiteral("clock-item"));
  EXPECT_TRUE(h.item->removalAllowed);
  IconHarness unnamed;
  EXPECT_FALSE(unnamed.item->autosaveName.has_value());
}

TEST(MenuBarIcon, ClickOpensThePanelForTheItemsButton) {
  IconHarness h;
  ASSERT_TRUE(h.item->click());
  EXPECT_EQ(h.openedFor, h.item.get());
  EXPECT_TRUE(h.icon->clicks().rules().isOpen);
  ASSERT_TRUE(h.item->click());
  EXPECT_EQ(h.trace, (std::vector<std::string>{"open", "close (item shown)"}));
}

TEST(MenuBarIcon, SettingWrittenFalseClosesTheOpenPanelThenHidesTheItem) {
  IconHarness h;
  ASSERT_TRUE(h.item->click());
  ASSERT_TRUE(MenuBarIcon::setShowsIcon(h.defaults, false));
  EXPECT_EQ(h.trace, (std::vector<std::string>{"open", "close (item shown)"}));
  EXPECT_FALSE(h.icon->clicks().rules().isOpen);
  EXPECT_FALSE(h.item->visible);
  EXPECT_EQ(MenuBarIcon::showsIcon(h.defaults), false);

  ASSERT_TRUE(MenuBarIcon::setShowsIcon(h.defaults, true));
  EXPECT_TRUE(h.item->visible);
  EXPECT_EQ(h.trace.size(), 2u);  // showing opens nothing
}

TEST(MenuBarIcon, RemovingTheItemTurnsTheSettingOffAndLeavesThePanelOpen) {
  IconHarness h;
  ASSERT_TRUE(h.item->click());
  const int writes = h.item->visibilityWrites;
  h.item->userRemoves();
  EXPECT_EQ(h.defaults.boolean(MenuBarIcon::defaultsKey), false);
  EXPECT_TRUE(h.icon->clicks().rules().isOpen);
  EXPECT_EQ(h.trace, std::vector<std::string>{"open"});
  // The loop settles at once: the setting's change finds the item already hidden.
  EXPECT_EQ(h.item->visibilityWrites, writes);
}

TEST(MenuBarIcon, UnrelatedDefaultsChangeTouchesNothing) {
  IconHarness h;
  const int writes = h.item->visibilityWrites;
  ASSERT_TRUE(h.defaults.setString("lastCity", "Oslo"));
  MenuBarIcon::defaultsDidChange();
  EXPECT_EQ(h.item->visibilityWrites, writes);
  EXPECT_FALSE(h.defaults.contains(MenuBarIcon::defaultsKey));
}

TEST(MenuBarIcon, HideQuestionNamesTheApplicationTwice) {
  const auto q = MenuBarIcon::hideQuestion(QStringLiteral("Quorvale Clock"));
  EXPECT_EQ(q.message, QStringLiteral("Hide the top panel icon?"));
  EXPECT_EQ(q.informative,
            QStringLiteral("Quorvale Clock keeps running. To show the icon again, open Quorvale Clock from the "
                           "applications menu: Settings opens, with the switch in General."));
  EXPECT_EQ(q.confirm, QStringLiteral("Hide Icon"));
  EXPECT_EQ(q.cancel, QStringLiteral("Cancel"));
}

TEST(MenuBarIcon, ConfirmHideClosesThePanelAndHidesOnlyWhenConfirmed) {
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "Hide Icon" : "Cancel");
    IconHarness h;
    ASSERT_TRUE(h.item->click());
    QString asked;
    h.icon->setAsk([&](const MenuBarIcon::HideQuestion& q) {
      asked = q.informative;
      // The panel is already closed when the question shows.
      EXPECT_FALSE(h.icon->clicks().rules().isOpen);
      return confirm;
    });
    h.icon->confirmHide(QStringLiteral("Quorvale Clock"));
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Quorvale Clock keeps running")));
    EXPECT_EQ(h.trace, (std::vector<std::string>{"open", "close (item shown)"}));
    EXPECT_EQ(h.item->visible, !confirm);
    EXPECT_EQ(MenuBarIcon::showsIcon(h.defaults), !confirm);
  }
}

TEST(MenuBarIcon, HideAlertAnswersThroughItsButtons) {
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "Hide Icon" : "Cancel");
    IconHarness h;
    ASSERT_TRUE(h.item->click());
    QString message;
    QStringList buttons;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      message = box->text();
      QAbstractButton* answer = nullptr;
      for (QAbstractButton* b : box->buttons()) {
        buttons << b->text();
        if (b->text() == (confirm ? QStringLiteral("Hide Icon") : QStringLiteral("Cancel"))) answer = b;
      }
      if (answer) answer->click();
    });
    // Never left waiting: a box nobody answered is closed and the test fails on its texts.
    QTimer::singleShot(3000, [] {
      if (auto* w = QApplication::activeModalWidget()) w->close();
    });
    h.icon->confirmHide(QStringLiteral("Quorvale Clock"));
    EXPECT_EQ(message, QStringLiteral("Hide the top panel icon?"));
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Hide Icon"), QStringLiteral("Cancel")}));
    EXPECT_FALSE(h.icon->clicks().rules().isOpen);
    EXPECT_EQ(h.item->visible, !confirm);
    EXPECT_EQ(MenuBarIcon::showsIcon(h.defaults), !confirm);
  }
}

// A defaults domain on a full disk: reads work, every write fails.
class UnwritableDefaults final : public DefaultsStore {
 public:
  std::optional<DefaultsValue> object(std::string_view key) const override { return inner.object(key); }
  std::expected<void, DefaultsError> set(std::string_view, DefaultsValue) override {
    return std::unexpected(DefaultsError::cannotWrite);
  }
  std::expected<void, DefaultsError> remove(std::string_view) override {
    return std::unexpected(DefaultsError::cannotWrite);
  }
  std::vector<std::string> keys() const override { return inner.keys(); }
  InMemoryDefaultsStore inner;
};

TEST(MenuBarIcon, HidingThatCannotBeSavedLeavesTheIconShown) {
  test::designApplication();
  auto item = std::make_shared<test::PretendStatusItem>();
  UnwritableDefaults defaults;
  MenuBarIcon icon(
      item, defaults, QIcon(), QStringLiteral("label"), std::nullopt, [](StatusItem&) {}, [] {});
  EXPECT_EQ(MenuBarIcon::setShowsIcon(defaults, false), std::unexpected(DefaultsError::cannotWrite));
  EXPECT_TRUE(item->visible);
  icon.setAsk([](const MenuBarIcon::HideQuestion&) { return true; });
  icon.confirmHide(QStringLiteral("Quorvale Clock"));
  EXPECT_TRUE(item->visible);
}

TEST(MenuBarIcon, PanelContentLeavesOutItsRoom) {
  const MenuBarRect frame{100, 100, 300, 200};
  const MenuBarInsets room{20, 20, 20, 20};
  EXPECT_EQ(MenuBarIcon::contentRect(frame, room), (MenuBarRect{120, 120, 260, 160}));
  EXPECT_EQ(MenuBarIcon::contentRect(frame, {200, 400, 200, 0}), (MenuBarRect{500, 300, 0, 0}));
  EXPECT_EQ(MenuBarIcon::contentRect({0, 0, std::nan(""), 10}, {}), (MenuBarRect{0, 0, 0, 10}));
  const struct {
    QPointF pointer;
    bool inside;
  } cases[] = {
      {{115, 150}, false},    {{125, 150}, true},  {{120, 120}, true},  // minimum edges belong to it
      {{380, 150}, false},    {{125, 280}, false},                      // maximum edges do not
      {{379.5, 279.5}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MenuBarIcon::pointInPanel(frame, room, c.pointer), c.inside) << c.pointer.x() << "," << c.pointer.y();
  }
  // Margins larger than the panel leave nothing to be inside.
  EXPECT_FALSE(MenuBarIcon::pointInPanel({100, 100, 30, 30}, room, {115, 115}));
}

TEST(MenuBarIcon, PointerOnItemIncludesEveryEdgeAndOnePointAbove) {
  const MenuBarRect button{500, 570, 30, 30};
  const struct {
    QPointF pointer;
    bool on;
  } cases[] = {
      {{500, 570}, true},    {{530, 600}, true},  {{515, 601}, true},
      {{515, 601.5}, false}, {{499, 585}, false}, {{515, 569}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MenuBarIcon::pointOnItem(button, c.pointer), c.on) << c.pointer.x() << "," << c.pointer.y();
  }
  EXPECT_FALSE(MenuBarIcon::pointOnItem({500, 570, 0, 30}, {500, 580}));
}

TEST(MenuBarIcon, PointerTestsConvertQtScreenCoordinatesOnce) {
  IconHarness h;
  const QRect primary = QGuiApplication::primaryScreen()->geometry();
  const double bottom = primary.y() + primary.height();
  QPointF pointer;
  h.icon->setPointerSource([&] { return pointer; });

  QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  panel.setGeometry(100, 50, 300, 200);
  h.icon->setPanel(&panel);
  h.icon->setPanelRoom({10, 0, 30, 0});
  pointer = {150, 55};                       // in the top room
  EXPECT_FALSE(h.icon->pointerIsInPanel());  // hidden panels hold nothing
  panel.show();
  EXPECT_EQ(menuBarRectFromQt(QRectF(panel.frameGeometry()), bottom).y, bottom - 250);
  EXPECT_FALSE(h.icon->pointerIsInPanel());
  pointer = {150, 65};
  EXPECT_TRUE(h.icon->pointerIsInPanel());
  pointer = {150, 225};  // in the bottom room
  EXPECT_FALSE(h.icon->pointerIsInPanel());
  EXPECT_FALSE(h.icon->pointerIsOnItemOrPanel());

  // The tray did not say where the item is: the pointer is never on it.
  pointer = {10, 5};
  EXPECT_FALSE(h.icon->pointerIsOnItem());
  h.item->frame = QRect(0, 0, 24, 24);
  EXPECT_TRUE(h.icon->pointerIsOnItem());
  EXPECT_TRUE(h.icon->pointerIsOnItemOrPanel());
  h.item->button = false;
  EXPECT_FALSE(h.icon->pointerIsOnItem());
}

TEST(MenuBarIcon, ClickLogReceivesLinesOnlyWhileSet) {
  IconHarness h;
  h.item->button = false;  // the open operation refuses without a button
  std::vector<std::string> lines;
  MenuBarIcon::setClickLog([&](const std::string& line) { lines.push_back(line); });
  h.icon->clicks().openPanel();
  MenuBarIcon::setClickLog({});
  h.icon->clicks().openPanel();
  EXPECT_EQ(lines, std::vector<std::string>{"the panel didn't open"});
  EXPECT_TRUE(h.trace.empty());
}

TEST(MenuBarIcon, EndedIconHearsNoMoreChanges) {
  IconHarness h;
  h.icon.reset();
  EXPECT_FALSE(h.item->visibilityHandler);
  ASSERT_TRUE(MenuBarIcon::setShowsIcon(h.defaults, false));
  EXPECT_TRUE(h.item->visible);
}

}  // namespace
}  // namespace quorvale
