#include "QuorvaleUnlock/settings/SettingsPages.h"

#include <QDateTime>
#include <algorithm>

namespace quorvale::SettingsPages {

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
const QString kProduct = QString::fromUtf8(SettingsTexts::productName);

SettingsRow row(QString title, std::optional<QString> detail = std::nullopt) {
  SettingsRow r;
  r.title = std::move(title);
  r.detail = std::move(detail);
  return r;
}

SettingsButton button(QString title, bool prominent, std::function<void()> action, bool destructive = false) {
  return SettingsButton{std::move(title), prominent, destructive, true, std::move(action)};
}

// A switch row bound to one field of a copy of the settings.
SettingsRow settingsSwitchRow(QString title, std::optional<QString> detail, bool on,
                              std::function<void(UnlockSettings&, bool)> write, const SettingsFacts& facts,
                              SettingsActions& actions) {
  SettingsRow r = row(title, std::move(detail));
  SettingsSwitch s;
  s.label = title;
  s.on = on;
  s.changed = [&actions, settings = facts.settings, write = std::move(write)](bool value) {
    UnlockSettings next = settings;
    write(next, value);
    actions.setSettings(next);
  };
  r.trailing.emplace_back(std::move(s));
  return r;
}

template <class T>
SettingsPopUp popUp(QString label, const std::vector<std::pair<T, QString>>& options, const T& current,
                    std::function<void(const T&)> write) {
  SettingsPopUp p;
  p.label = std::move(label);
  for (std::size_t i = 0; i < options.size(); ++i) {
    p.titles.push_back(options[i].second);
    if (options[i].first == current) p.selected = static_cast<int>(i);
  }
  p.chosen = [options, write = std::move(write)](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    write(options[static_cast<std::size_t>(index)].first);
  };
  return p;
}

}  // namespace

SettingsFootnote pageIntro(const QString& text) { return SettingsFootnote{text, 0, 10}; }

std::optional<SettingsGroup> problemRow(const SettingsFacts& facts, SettingsActions& actions) {
  if (!facts.problem) return std::nullopt;
  // The wait is the check doing its job, not a fault: said calmly, and it goes by itself.
  SettingsRow r = row(
      facts.problemIsWait ? QStringLiteral("Waiting after wrong passwords") : QStringLiteral("Something went wrong"),
      q(*facts.problem));
  r.symbol = facts.problemIsWait ? QStringLiteral("key") : QStringLiteral("exclamationmark");
  r.tint = facts.problemIsWait ? SettingsTint::quaternary : SettingsTint::orange;
  r.trailing.emplace_back(button(QStringLiteral("OK"), false, [&actions] { actions.clearProblem(); }));
  return SettingsGroup{{std::move(r)}, 12};
}

std::optional<SettingsGroup> noticeRow(const SettingsFacts& facts, SettingsActions& actions) {
  if (facts.notices.empty()) return std::nullopt;
  QStringList lines;
  for (const auto& line : facts.notices) lines << q(line);
  SettingsRow r = row(QStringLiteral("Something to check"), lines.join(u' '));
  r.symbol = QStringLiteral("exclamationmark");
  r.tint = SettingsTint::orange;
  r.trailing.emplace_back(button(QStringLiteral("OK"), false, [&actions] { actions.clearNotices(); }));
  return SettingsGroup{{std::move(r)}, 12};
}

SettingsPage withNotices(SettingsPage page, const SettingsFacts& facts, SettingsActions& actions) {
  auto notices = noticeRow(facts, actions);
  if (!notices) return page;
  const auto at = page.items.empty() ? page.items.end() : page.items.begin() + 1;
  page.items.insert(at, std::move(*notices));
  return page;
}

SettingsRow statusRow(const UnlockStatus& status, SettingsActions& actions) {
  using K = UnlockStatus::Kind;
  SettingsRow r = row(q(status.title()), q(status.detail(SettingsTexts::productName, SettingsTexts::typingAccessPane)));
  switch (status.kind) {
    case K::noCamera:
    case K::cameraNotAllowed:
      r.symbol = QStringLiteral("camera");
      break;
    case K::notSetUp:
    case K::faceNeedsCapture:
      r.symbol = QStringLiteral("person.crop.circle.badge.plus");
      break;
    case K::passwordNotSaved:
      r.symbol = QStringLiteral("key");
      break;
    case K::passwordNeedsUpdate:
      r.symbol = QStringLiteral("exclamationmark.triangle");
      break;
    case K::off:
      r.symbol = QStringLiteral("power");
      break;
    case K::accessibilityOff:
      r.symbol = QStringLiteral("character.cursor.ibeam");
      break;
    case K::needsTouchID:
      r.symbol = QStringLiteral("touchid");
      break;
    case K::ready:
      r.symbol = QStringLiteral("checkmark");
      break;
  }
  r.tint = status.kind == K::ready ? SettingsTint::green
           : status.kind == K::off ? SettingsTint::quaternary
                                   : SettingsTint::orange;
  if (const auto fix = status.fix())
    r.trailing.emplace_back(button(q(title(*fix)), true, [&actions, f = *fix] { actions.applyFix(f); }));
  return r;
}

QString triggerDetail(UnlockTrigger trigger) {
  switch (trigger) {
    case UnlockTrigger::onReturn:
      return QStringLiteral("Wake the screen, or touch a key or the touchpad.");
    case UnlockTrigger::onSpace:
      return QStringLiteral("At the lock screen, whenever you like.");
  }
  return {};
}

SettingsPage general(const SettingsFacts& facts, SettingsActions& actions) {
  SettingsPage page;
  page.items.emplace_back(pageIntro(QStringLiteral("How %1 works at the lock screen.").arg(kProduct)));
  if (auto n = noticeRow(facts, actions)) page.items.emplace_back(std::move(*n));
  if (auto p = problemRow(facts, actions)) page.items.emplace_back(std::move(*p));

  const bool usable = facts.isEnrolled && facts.hasPassword;
  SettingsSwitch master;
  master.label = QStringLiteral("Unlock with my face");
  master.on = usable && facts.settings.isEnabled;
  master.enabled = usable;
  master.opacity = usable ? 1.0 : 0.45;
  master.help =
      usable ? QStringLiteral("Unlock this computer with your face at the lock screen") : q(facts.status.title());
  if (usable) master.changed = [&actions](bool on) { actions.setEnabled(on); };
  SettingsRow unlock = row(QStringLiteral("Unlock with my face"),
                           QStringLiteral("Looks for you when you come back to your locked computer, and types your "
                                          "password when it\u2019s you."));
  unlock.bold = true;
  unlock.trailing.emplace_back(std::move(master));
  page.items.emplace_back(SettingsGroup{{std::move(unlock), statusRow(facts.status, actions)}});

  page.items.emplace_back(SettingsHeading{QStringLiteral("When it looks")});
  SettingsGroup triggers;
  for (const auto trigger : UnlockTriggers::allCases) {
    triggers.rows.push_back(settingsSwitchRow(
        q(title(trigger)), triggerDetail(trigger), facts.settings.triggers.contains(trigger),
        [trigger](UnlockSettings& s, bool on) {
          if (on) {
            s.triggers.insert(trigger);
          } else {
            s.triggers.erase(trigger);
          }
        },
        facts, actions));
  }
  if (facts.showsAtLockScreen) {
    triggers.rows.push_back(settingsSwitchRow(
        QStringLiteral("Show the pill at the lock screen"),
        facts.settings.showsAnimation ? QStringLiteral("It opens while it looks, and ticks when it\u2019s you.")
                                      : QStringLiteral("Nothing shows. It still looks and unlocks."),
        facts.settings.showsAnimation, [](UnlockSettings& s, bool on) { s.showsAnimation = on; }, facts, actions));
  }
  page.items.emplace_back(std::move(triggers));
  page.items.emplace_back(SettingsFootnote{
      QStringLiteral("Looks for you when you come back: wake the screen, touch a key or the touchpad, or press "
                     "Space. Never right after you lock."),
      7});

  page.items.emplace_back(SettingsHeading{QStringLiteral("The app")});
  SettingsGroup app;
  SettingsRow login =
      row(QStringLiteral("Open at login"), QStringLiteral("So it\u2019s ready at the lock screen after you log in."));
  login.trailing.emplace_back(
      SettingsSwitch{QStringLiteral("Open at login"), facts.loginItemOn, true, 1.0, {}, [&actions](bool on) {
                       actions.setLoginItem(on);
                     }});
  app.rows.push_back(std::move(login));
  SettingsRow welcome = row(QStringLiteral("Welcome"), QStringLiteral("Go through setting it up again."));
  welcome.trailing.emplace_back(
      button(QStringLiteral("Show\u2026"), false, [&actions] { actions.openWelcome(UnlockOnboardingMode::setUp); }));
  app.rows.push_back(std::move(welcome));
  SettingsRow quit = row(QStringLiteral("Quit %1").arg(kProduct),
                         QStringLiteral("The lock screen stays as it is until you open it again from the "
                                        "applications menu."));
  quit.trailing.emplace_back(button(QStringLiteral("Quit"), false, [&actions] { actions.quit(); }));
  app.rows.push_back(std::move(quit));
  page.items.emplace_back(std::move(app));
  page.items.emplace_back(SettingsFootnote{QStringLiteral("It works in the background, with no window or panel icon. "
                                                          "Open %1 from the applications menu any time to come back "
                                                          "here.")
                                               .arg(kProduct),
                                           7});
  return page;
}

QString faceDetail(const FaceIdentity& face, const SettingsFacts& facts) {
  const QString date = facts.formatDate
                           ? facts.formatDate(face.createdAt)
                           : QDateTime::fromSecsSinceEpoch(static_cast<qint64>(face.createdAt) + 978307200, Qt::UTC)
                                 .toString(Qt::ISODate)
                                 .left(10);
  QString detail = QStringLiteral("%1 samples \u00b7 added %2").arg(face.samples.size()).arg(date);
  if (!face.isEnabled) detail += QStringLiteral(" \u00b7 off");
  if (facts.embedder && face.isFromAnotherModel(*facts.embedder))
    detail += QStringLiteral(" \u00b7 saved with another face model: add it again to unlock");
  return detail;
}

SettingsConfirmation deleteFaceQuestion(const QString& name) {
  return {QStringLiteral("Delete \u201c%1\u201d?").arg(name),
          QStringLiteral("It won\u2019t unlock this computer any more. You can add it again later."),
          QStringLiteral("Delete")};
}

SettingsPage faces(const SettingsFacts& facts, FacesPageState& state, SettingsActions& actions) {
  SettingsPage page;
  page.items.emplace_back(pageIntro(QStringLiteral("Saved on this computer as numbers, encrypted, never a picture.")));
  if (auto p = problemRow(facts, actions)) page.items.emplace_back(std::move(*p));
  SettingsGroup group;
  if (!facts.isEnrolled) {
    SettingsRow r = row(QStringLiteral("No face saved"), QStringLiteral("Set up %1 to add yours.").arg(kProduct));
    r.trailing.emplace_back(
        button(QStringLiteral("Set up\u2026"), true, [&actions] { actions.openWelcome(UnlockOnboardingMode::setUp); }));
    group.rows.push_back(std::move(r));
  } else if (!facts.vaultUnlocked) {
    SettingsRow r = row(QStringLiteral("Your faces are encrypted"), QStringLiteral("Your password shows them."));
    r.trailing.emplace_back(button(QStringLiteral("Show\u2026"), true, [&actions] { actions.openVault(); }));
    group.rows.push_back(std::move(r));
  } else {
    for (const auto& face : facts.identities) {
      const QString name = q(face.name);
      if (state.renaming == face.id) {
        SettingsRow r = row(QStringLiteral("Rename"));
        auto commit = [&actions, &state, id = face.id] {
          const std::string name = state.newName.toStdString();
          state.renaming.reset();
          actions.renameFace(id, name);
          actions.redraw();
        };
        r.trailing.emplace_back(SettingsField{QStringLiteral("Name"), QStringLiteral("Name"), state.newName, 180,
                                              [&state](const QString& text) { state.newName = text; }, commit});
        r.trailing.emplace_back(button(QStringLiteral("Done"), true, commit));
        group.rows.push_back(std::move(r));
        continue;
      }
      SettingsRow r = row(name, faceDetail(face, facts));
      SettingsMoreMenu more{QStringLiteral("More for %1").arg(name), {}};
      more.items.push_back({QStringLiteral("Rename\u2026"), false, [&actions, &state, id = face.id, name] {
                              state.newName = name;
                              state.renaming = id;
                              actions.redraw();
                            }});
      more.items.push_back({QStringLiteral("Delete\u2026"), true, [&actions, id = face.id, name] {
                              if (actions.confirm(deleteFaceQuestion(name))) actions.removeFace(id);
                            }});
      r.trailing.emplace_back(std::move(more));
      r.trailing.emplace_back(SettingsSwitch{QStringLiteral("Unlocks with %1").arg(name),
                                             face.isEnabled,
                                             true,
                                             1.0,
                                             {},
                                             [&actions, id = face.id](bool on) { actions.setFaceEnabled(id, on); }});
      group.rows.push_back(std::move(r));
    }
    SettingsRow add = row(QStringLiteral("Add a look"),
                          QStringLiteral("You with glasses, a beard, or someone else who may unlock this computer."));
    add.trailing.emplace_back(
        button(QStringLiteral("Add\u2026"), true, [&actions] { actions.openWelcome(UnlockOnboardingMode::addLook); }));
    group.rows.push_back(std::move(add));
  }
  page.items.emplace_back(std::move(group));
  return page;
}

SettingsPage recognition(const SettingsFacts& facts, SettingsActions& actions) {
  SettingsPage page;
  page.items.emplace_back(
      pageIntro(QStringLiteral("How alike, how sure it\u2019s a real face, and how long it looks.")));
  const UnlockSettings& s = facts.settings;
  auto write = [&actions, s](auto change) {
    UnlockSettings next = s;
    change(next);
    actions.setSettings(next);
  };

  SettingsGroup group;
  SettingsRow alike = row(QStringLiteral("How alike"));
  switch (s.strictness) {
    case MatchStrictness::relaxed:
      alike.detail = QStringLiteral("Lets more lighting and angles through. Fewer second looks.");
      break;
    case MatchStrictness::standard:
      alike.detail = QStringLiteral("The balance most people want.");
      break;
    case MatchStrictness::strict:
      alike.detail = QStringLiteral("Asks for a closer match. You may sometimes need a second look.");
      break;
  }
  alike.trailing.emplace_back(popUp<MatchStrictness>(
      QStringLiteral("How alike"),
      {{MatchStrictness::relaxed, QStringLiteral("Relaxed")},
       {MatchStrictness::standard, QStringLiteral("Standard")},
       {MatchStrictness::strict, QStringLiteral("Strict")}},
      s.strictness, [write](const MatchStrictness& v) { write([v](UnlockSettings& n) { n.strictness = v; }); }));
  group.rows.push_back(std::move(alike));

  SettingsRow real = row(QStringLiteral("Real-face check"),
                         s.livenessMode == LivenessMode::standard
                             ? QStringLiteral("Turns away printed photos and pictures on phones and screens. You just "
                                              "look.")
                             : QStringLiteral("Also asks for a small turn of the head."));
  real.trailing.emplace_back(popUp<LivenessMode>(
      QStringLiteral("Real-face check"),
      {{LivenessMode::standard, QStringLiteral("Standard")}, {LivenessMode::strict, QStringLiteral("Strict")}},
      s.livenessMode, [write](const LivenessMode& v) { write([v](UnlockSettings& n) { n.livenessMode = v; }); }));
  group.rows.push_back(std::move(real));

  SettingsRow looks = row(QStringLiteral("Looks for"),
                          QStringLiteral("Then the camera goes off. Press Space, or come back to the keyboard, to look "
                                         "again."));
  std::vector<std::pair<std::int64_t, QString>> seconds;
  for (const auto n : UnlockSettings::scanSecondsOptions) seconds.emplace_back(n, QStringLiteral("%1 seconds").arg(n));
  looks.trailing.emplace_back(
      popUp<std::int64_t>(QStringLiteral("Looks for"), seconds, s.scanSeconds,
                          [write](const std::int64_t& v) { write([v](UnlockSettings& n) { n.scanSeconds = v; }); }));
  group.rows.push_back(std::move(looks));
  page.items.emplace_back(std::move(group));
  page.items.emplace_back(
      SettingsFootnote{QStringLiteral("Photos and screens are turned away, but no setting makes a 2-D camera proof "
                                      "against a good video of you or a mask: Strict only makes that harder."),
                       7});
  return page;
}

SettingsPage camera(const SettingsFacts& facts, SettingsActions& actions) {
  SettingsPage page;
  page.items.emplace_back(pageIntro(QStringLiteral("Which camera looks, for each kind of display.")));
  SettingsRow access = row(QStringLiteral("Camera access"));
  access.symbol = QStringLiteral("camera.fill");
  access.tint = facts.cameraPermission == CameraPermission::granted ? SettingsTint::green : SettingsTint::quaternary;
  switch (facts.cameraPermission) {
    case CameraPermission::notDetermined:
      access.detail = QStringLiteral("Checked the first time it\u2019s needed.");
      break;
    case CameraPermission::granted:
      access.detail = QStringLiteral("Allowed. Its light comes on while it looks for you.");
      break;
    case CameraPermission::noCamera:
      access.detail = QStringLiteral("No camera found. Plug one in, or switch on the built-in one.");
      break;
    case CameraPermission::denied:
    case CameraPermission::restricted:
      // No settings page grants it here: the account needs the video group.
      access.detail = QStringLiteral(
          "Your account isn\u2019t allowed to open the camera. Ask your administrator to "
          "add it to the video group, then log out and back in.");
      break;
  }
  // Whoever holds the recording is seen as the owner: it must never pass for the camera.
  if (facts.recordedCamera) {
    access.title = QStringLiteral("A recording stands in for the camera");
    access.detail = QStringLiteral(
                        "%1 was started with --camera: it looks at the recording, at the lock screen and in "
                        "set-up. Quit it and open it again to use the camera.")
                        .arg(kProduct);
    access.tint = SettingsTint::orange;
  }
  page.items.emplace_back(SettingsGroup{{std::move(access)}});
  page.items.emplace_back(SettingsHeading{QStringLiteral("Which camera")});

  std::vector<std::pair<std::optional<std::string>, QString>> options{{std::nullopt, QStringLiteral("Automatic")}};
  for (const auto& device : facts.cameras) options.emplace_back(device.id, q(device.name));
  const UnlockSettings s = facts.settings;
  SettingsRow own = row(QStringLiteral("On the computer\u2019s own display"),
                        QStringLiteral("With the lid open, working on the laptop."));
  own.trailing.emplace_back(
      popUp<std::optional<std::string>>(QStringLiteral("Camera on the computer\u2019s own display"), options,
                                        s.builtInDisplayCameraID, [&actions, s](const std::optional<std::string>& id) {
                                          UnlockSettings next = s;
                                          next.builtInDisplayCameraID = id;
                                          actions.setSettings(next);
                                        }));
  SettingsRow external =
      row(QStringLiteral("On an external display"), QStringLiteral("A camera on your monitor, or a USB webcam."));
  external.trailing.emplace_back(popUp<std::optional<std::string>>(QStringLiteral("Camera on an external display"),
                                                                   options, s.externalDisplayCameraID,
                                                                   [&actions, s](const std::optional<std::string>& id) {
                                                                     UnlockSettings next = s;
                                                                     next.externalDisplayCameraID = id;
                                                                     actions.setSettings(next);
                                                                   }));
  page.items.emplace_back(SettingsGroup{{std::move(own), std::move(external)}});
  page.items.emplace_back(SettingsFootnote{
      QStringLiteral("Automatic is the computer\u2019s own camera, or any other when it has none."), 7});
  return page;
}

SettingsConfirmation deleteAllQuestion() {
  return {QStringLiteral("Delete all of %1\u2019s data?").arg(kProduct),
          QStringLiteral("Your saved faces and login password are removed from this computer now, with the key "
                         "that encrypts them. This can\u2019t be undone."),
          QStringLiteral("Delete All Data")};
}

SettingsPage security(const SettingsFacts& facts, SettingsActions& actions) {
  SettingsPage page;
  page.items.emplace_back(pageIntro(QStringLiteral("The owner check, your login password, and your data.")));
  if (auto p = problemRow(facts, actions)) page.items.emplace_back(std::move(*p));
  if (facts.settings.passwordHealth.suspended) {
    SettingsRow warning = row(QStringLiteral("Your login password may have changed"),
                              QStringLiteral("The lock screen turned the saved one down twice, so typing it has "
                                             "stopped."));
    warning.symbol = QStringLiteral("exclamationmark");
    warning.tint = SettingsTint::orange;
    warning.trailing.emplace_back(button(QStringLiteral("Update\u2026"), true,
                                         [&actions] { actions.openWelcome(UnlockOnboardingMode::updatePassword); }));
    page.items.emplace_back(SettingsGroup{{std::move(warning)}, 12});
  }

  SettingsRow key;
  key.symbol = QStringLiteral("touchid");
  key.tint = facts.vaultUnlocked ? SettingsTint::green : SettingsTint::quaternary;
  const QString opensOnce = QStringLiteral("Your password opens the key once, then it works at the lock screen.");
  if (facts.vaultUnlocked) {
    key.title = QStringLiteral("Password given for this session");
    key.detail = QStringLiteral("The key is in memory until you restart or the time below passes.");
    key.trailing.emplace_back(button(QStringLiteral("Lock Now"), false, [&actions] { actions.lockNow(); }));
  } else if (facts.isEnrolled && facts.hasPassword) {
    key.title = QStringLiteral("Needs your password once this session");
    key.detail = opensOnce;
    key.trailing.emplace_back(
        button(QStringLiteral("Use your password\u2026"), true, [&actions] { actions.openVault(); }));
  } else {
    key.title = QStringLiteral("Owner check");
    key.detail = opensOnce;
  }
  SettingsRow again = row(QStringLiteral("Ask for your password again"),
                          QStringLiteral("After a restart it always asks. Unused for this long, it asks again."));
  std::vector<std::pair<AutoLockInterval, QString>> intervals;
  for (const auto i : AutoLockIntervals::allCases) intervals.emplace_back(i, q(title(i)));
  again.trailing.emplace_back(popUp<AutoLockInterval>(QStringLiteral("Ask for your password again"), intervals,
                                                      facts.settings.autoLock,
                                                      [&actions, s = facts.settings](const AutoLockInterval& v) {
                                                        UnlockSettings next = s;
                                                        next.autoLock = v;
                                                        actions.setSettings(next);
                                                      }));
  page.items.emplace_back(SettingsGroup{{std::move(key), std::move(again)}});

  page.items.emplace_back(SettingsHeading{QStringLiteral("Your data")});
  SettingsRow password =
      row(facts.hasPassword ? QStringLiteral("Login password saved") : QStringLiteral("Login password not saved"),
          QStringLiteral("Encrypted on this computer. Changed your password? Update it here."));
  password.symbol = QStringLiteral("key.fill");
  password.tint = facts.hasPassword ? SettingsTint::green : SettingsTint::quaternary;
  password.trailing.emplace_back(
      button(facts.hasPassword ? QStringLiteral("Update\u2026") : QStringLiteral("Save\u2026"), false,
             [&actions] { actions.openWelcome(UnlockOnboardingMode::updatePassword); }));
  SettingsRow erase = row(QStringLiteral("Delete all data"),
                          QStringLiteral("Your saved faces, the password and the key in your keyring, at once. %1 "
                                         "turns off.")
                              .arg(kProduct));
  SettingsButton eraseButton = button(
      QStringLiteral("Delete\u2026"), false,
      [&actions] {
        if (actions.confirm(deleteAllQuestion())) actions.deleteAllData();
      },
      true);
  eraseButton.enabled = facts.isEnrolled || facts.hasPassword;
  erase.trailing.emplace_back(std::move(eraseButton));
  page.items.emplace_back(SettingsGroup{{std::move(password), std::move(erase)}});

  page.items.emplace_back(SettingsHeading{QStringLiteral("Plainly")});
  page.items.emplace_back(SettingsNotes{{
      {QStringLiteral("exclamationmark.shield"),
       QStringLiteral("A convenience, not security: a computer\u2019s camera sees in 2-D. Photos and screens are "
                      "turned away, but a good video of you may get in.")},
      {QStringLiteral("power"),
       QStringLiteral("Never at the login screen after a restart, or at a disk-encryption prompt: type your password "
                      "there.")},
      {QStringLiteral("camera"),
       QStringLiteral("The camera\u2019s light comes on at the lock screen, for the few seconds it looks.")},
      {QStringLiteral("internaldrive"),
       QStringLiteral("Your face never leaves this computer. Only numbers are kept, encrypted; nothing is sent "
                      "anywhere.")},
  }});
  return page;
}

QString statusLine(const AboutFacts& about) {
  QString line = QStringLiteral("Version %1").arg(about.versionText);
  if (about.pendingVersion) return line + QStringLiteral(" \u00b7 an update is ready");
  if (about.lastCheckedRelative) return line + QStringLiteral(" \u00b7 checked ") + *about.lastCheckedRelative;
  return line;
}

SettingsPage about(const SettingsFacts& facts, SettingsActions& actions) {
  const AboutFacts& a = facts.about;
  SettingsPage page;
  page.items.emplace_back(SettingsHero{kProduct, statusLine(a),
                                       QStringLiteral("Unlocks this computer with your face at the lock screen.")});
  page.items.emplace_back(SettingsHeading{QStringLiteral("Plainly")});
  page.items.emplace_back(SettingsGroup{{row(
      QStringLiteral("A convenience, not a lock"),
      QStringLiteral("A computer\u2019s camera sees in 2-D: photos and screens are turned away, but someone with a "
                     "good enough video of you might get in. It never works at the login screen after a restart, "
                     "where your password is still needed."))}});
  page.items.emplace_back(SettingsHeading{QStringLiteral("Updates")});
  SettingsGroup updates;
  SettingsRow version = row(a.pendingVersion ? QStringLiteral("%1 %2 is ready").arg(kProduct, q(*a.pendingVersion))
                                             : QStringLiteral("%1 %2").arg(kProduct, a.versionText));
  if (a.canUpdate) {
    version.detail = a.lastCheckedRelative ? QStringLiteral("Checked %1.").arg(*a.lastCheckedRelative)
                                           : QStringLiteral("Not checked yet.");
    SettingsButton check = button(a.pendingVersion ? QStringLiteral("Install\u2026") : QStringLiteral("Check Now"),
                                  a.pendingVersion.has_value(), [&actions] { actions.checkForUpdates(); });
    check.enabled = a.canCheck;
    version.trailing.emplace_back(std::move(check));
  } else {
    // This build updates nothing itself: who does depends on how it was installed.
    switch (a.installedAs) {
      case InstallKind::package:
        version.detail = QStringLiteral("Updated by apt, with the rest of your system.");
        break;
      case InstallKind::homeFolder:
        version.detail = QStringLiteral(
            "Installed in your home folder from its source: to update it, build and install a newer one the same way.");
        break;
      case InstallKind::elsewhere:
        version.detail =
            QStringLiteral("Built from its source: to update it, build and install a newer one the same way.");
        break;
    }
  }
  updates.rows.push_back(std::move(version));
  if (a.canUpdate) {
    SettingsRow automatic = row(QStringLiteral("Check for updates automatically"),
                                QStringLiteral("Once a day. An update waits here for you rather than interrupting."));
    automatic.trailing.emplace_back(SettingsSwitch{
        QStringLiteral("Check for updates automatically"), a.checksAutomatically, true, 1.0, {}, [&actions](bool on) {
          actions.setChecksAutomatically(on);
        }});
    updates.rows.push_back(std::move(automatic));
  }
  page.items.emplace_back(std::move(updates));
  if (a.canUpdate) {
    page.items.emplace_back(SettingsFootnote{
        QStringLiteral("Updates are signed by Quorvale, and the signature is checked before anything installs."), 7});
  }
  page.items.emplace_back(SettingsHeading{QStringLiteral("Notices and help")});
  SettingsRow licences = row(QStringLiteral("Open-source licenses"),
                             QStringLiteral("The notices for the open-source code and models inside %1").arg(kProduct));
  licences.trailing.emplace_back(button(QStringLiteral("View"), false, [&actions] { actions.showLicenses(); }));
  SettingsRow help = row(QString::fromUtf8(SettingsTexts::website));
  help.trailing.emplace_back(SettingsLinkHint{QStringLiteral("Help and support")});
  help.clicked = [&actions] { actions.openWebsite(); };
  page.items.emplace_back(SettingsGroup{{std::move(licences), std::move(help)}});
  return page;
}

SettingsPage developer() {
  SettingsPage page;
  page.items.emplace_back(
      pageIntro(QStringLiteral("Test builds only: nothing here locks the computer or types a key.")));
  SettingsGroup group;
  const std::pair<const char*, const char*> rows[] = {
      {"Lock-screen preview",
       "The island in every state, under the top panel and with animations off, in an ordinary window."},
      {"Simulate a lock",
       "The real rules against a pretend lock, camera and typist, in the preview\u2019s window: it prints what it "
       "would type, and presses nothing."},
      {"Face Lab", "Try the camera, the match and the real-face check. The camera starts only from its Start button."},
  };
  for (const auto& [title, detail] : rows) {
    SettingsRow r = row(QString::fromUtf8(title), QString::fromUtf8(detail));
    r.trailing.emplace_back(button(QStringLiteral("Open\u2026"), false, [] {}));
    group.rows.push_back(std::move(r));
  }
  page.items.emplace_back(std::move(group));
  page.items.emplace_back(
      SettingsFootnote{QStringLiteral("The gallery draws these for screenshots: quorvale-gallery."), 7});
  return page;
}

QString versionLine(const QString& versionText) {
  const QString first = versionText.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
  return QStringLiteral("Version ") + (first.isEmpty() ? versionText : first);
}

SettingsSidebar sidebar(const UnlockSettingsRouter& router, const SettingsFacts& facts) {
  SettingsSidebar bar;
  bar.versionLine = versionLine(facts.about.versionText);
  for (const auto s : router.visibleSections())
    bar.rows.push_back({s, UnlockSettingsSections::title(s), UnlockSettingsSections::symbol(s), s == router.section()});
  if (bar.rows.empty()) bar.emptyText = QStringLiteral("No page has \u201c%1\u201d").arg(router.search());
  bar.readiness = q(facts.status.title());
  bar.ready = facts.status.isReady();
  bar.canGoBack = !router.back().empty();
  bar.canGoForward = !router.forward().empty();
  bar.pageTitle = UnlockSettingsSections::title(router.section());
  return bar;
}

}  // namespace quorvale::SettingsPages

namespace quorvale {

InstallKind installKindOf(const std::filesystem::path& program, const std::filesystem::path& home) {
  const auto below = [](const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
  };
  if (below(program, "/usr") && !below(program, "/usr/local")) return InstallKind::package;
  if (below(program, home)) return InstallKind::homeFolder;
  return InstallKind::elsewhere;
}

}  // namespace quorvale
