// The set-up window's pages: every step on the window's card, the steps whose page changes with
// the flow in each of their states, and the enrolment ring from arrival to a captured face.

#include <QPainter>
#include <QRadialGradient>

#include "QuorvaleUnlock/gallery/Gallery.h"
#include "QuorvaleUnlock/onboarding/views/UnlockWelcomeWindow.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePageView.h"

namespace quorvale::gallery {
namespace {

using Step = UnlockOnboardingStep;
using Kind = UnlockWelcome::PasswordState;

WelcomePageFacts factsAt(Step step, UnlockOnboardingMode mode = UnlockOnboardingMode::setUp) {
  WelcomePageFacts facts;
  facts.flow = UnlockOnboardingFlow(mode);
  facts.flow.step = step;
  facts.facts.name = "Robin";
  return facts;
}

// A face-like picture standing in for the camera.
QImage cameraPicture() {
  QImage image(320, 240, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient wall(0, 0, 0, 240);
  wall.setColorAt(0, QColor(92, 104, 120));
  wall.setColorAt(1, QColor(48, 54, 66));
  p.fillRect(image.rect(), wall);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 44, 70));
  p.drawEllipse(QRectF(95, 170, 130, 120));
  QRadialGradient skin(QPointF(150, 100), 70);
  skin.setColorAt(0, QColor(236, 196, 164));
  skin.setColorAt(1, QColor(196, 150, 118));
  p.setBrush(skin);
  p.drawEllipse(QRectF(115, 50, 90, 115));
  p.setBrush(QColor(60, 42, 30));
  p.drawChord(QRectF(110, 40, 100, 70), 0, 180 * 16);
  return image;
}

// The picture's height for a page: its step's least height, or more where its content needs it
// (worked out once from the laid-out pages; the list is made without a running application).
int heightFor(const WelcomePageFacts& facts) {
  switch (facts.flow.step) {
    case Step::security:
      return 720;
    case Step::welcome:
      return 560;
    case Step::done:
      return 580;
    default:
      return static_cast<int>(WelcomeSteps::minHeight(facts.flow.step));
  }
}

QWidget* pageOnCard(const WelcomePageFacts& facts, QSize size, const std::function<void(WelcomePageView&)>& dress) {
  const auto description = describeWelcomePage(facts);
  auto* holder = new QWidget();
  auto* card = new UnlockWelcomeCard(holder);
  auto* page = new WelcomePageView(description, false, holder);
  const QRect area(margin, margin, size.width() - 2 * margin, size.height() - 2 * margin);
  card->setGeometry(area);
  page->setGeometry(area);
  auto* dots = new WelcomeDots(holder);
  dots->setDots(description.dotCount, description.dotIndex, description.dotsLabel);
  dots->move(margin + (area.width() - dots->width()) / 2, margin + 20);
  if (dress) dress(*page);
  return holder;
}

GalleryEntry entry(const QString& name, const WelcomePageFacts& facts,
                   std::function<void(WelcomePageView&)> dress = {}) {
  const QSize size(static_cast<int>(WelcomeSteps::width(facts.flow.step)) + 2 * margin, heightFor(facts) + 2 * margin);
  return {name, size, [facts, size, dress] { return pageOnCard(facts, size, dress); }};
}

std::function<void(WelcomePageView&)> ring(EnrolmentRingState state) {
  return [state](WelcomePageView& page) {
    if (page.ring()) page.ring()->setState(state);
  };
}

}  // namespace

std::vector<GalleryEntry> welcomeGalleryEntries() {
  std::vector<GalleryEntry> entries;
  entries.push_back(entry(QStringLiteral("welcome-hello"), factsAt(Step::welcome)));
  auto security = factsAt(Step::security);
  entries.push_back(entry(QStringLiteral("welcome-security"), security));
  security.facts.understood = true;
  entries.push_back(entry(QStringLiteral("welcome-security-ticked"), security));

  auto camera = factsAt(Step::camera);
  entries.push_back(entry(QStringLiteral("welcome-camera"), camera));
  camera.cameraPermission = CameraPermission::denied;
  camera.permissionAdvice =
      "Your account may not use the camera. Add it to the video group, then log out and in again.";
  entries.push_back(entry(QStringLiteral("welcome-camera-refused"), camera));
  camera = factsAt(Step::camera);
  camera.facts.cameraAllowed = true;
  entries.push_back(entry(QStringLiteral("welcome-camera-allowed"), camera));
  camera.fromRecording = true;
  entries.push_back(entry(QStringLiteral("welcome-camera-recording"), camera));
  camera = factsAt(Step::camera);
  camera.cameraPermission = CameraPermission::noCamera;
  entries.push_back(entry(QStringLiteral("welcome-camera-none"), camera));

  auto access = factsAt(Step::accessibility);
  access.waitingForAccessibility = true;
  entries.push_back(entry(QStringLiteral("welcome-typing-waiting"), access));
  access.facts.accessibilityAllowed = true;
  entries.push_back(entry(QStringLiteral("welcome-typing-allowed"), access));
  access.facts.lockerLiftsLock = true;
  entries.push_back(entry(QStringLiteral("welcome-typing-not-needed"), access));

  // The ring from arrival to done.
  auto enrol = factsAt(Step::enrol);
  entries.push_back(entry(QStringLiteral("welcome-enrol-ring-arrival"), enrol, ring({})));
  auto running = enrol;
  running.captureRunning = true;
  running.capturePrompt = "Now up and to the left";
  EnrolmentRingState turning;
  turning.captured = {EnrollmentPose::center, EnrollmentPose::left};
  turning.poseIndex = 2;
  turning.progress = 4.0 / 18;
  turning.running = true;
  turning.headTurn = EnrollmentSession::HeadTurn{300, 0.6};
  turning.preview = cameraPicture();
  entries.push_back(entry(QStringLiteral("welcome-enrol-ring-running"), running, ring(turning)));
  auto failed = enrol;
  failed.captureProblem = "No camera was found. Connect one, then press Start again.";
  entries.push_back(entry(QStringLiteral("welcome-enrol-ring-problem"), failed, ring({})));
  auto captured = enrol;
  captured.facts.enrolmentComplete = true;
  EnrolmentRingState done;
  done.done = true;
  done.progress = 1;
  entries.push_back(entry(QStringLiteral("welcome-enrol-ring-done"), captured, ring(done)));
  auto look = factsAt(Step::enrol, UnlockOnboardingMode::addLook);
  entries.push_back(entry(QStringLiteral("welcome-enrol-another-look"), look, ring({})));
  // From a recording (--camera): the turns it shows, in its own order, and no head-turn cue.
  auto recorded = running;
  recorded.fromRecording = true;
  recorded.capturePrompt = "Taking the turns the recording shows";
  EnrolmentRingState playing;
  playing.captured = {EnrollmentPose::right, EnrollmentPose::left};
  playing.poseIndex = -1;
  playing.progress = 6.0 / 18;
  playing.running = true;
  playing.preview = cameraPicture();
  entries.push_back(entry(QStringLiteral("welcome-enrol-recording-running"), recorded, ring(playing)));
  auto recordedDone = captured;
  recordedDone.fromRecording = true;
  recordedDone.capturedTurns = 5;
  EnrolmentRingState recordingDone = done;
  recordingDone.fromRecording = true;
  recordingDone.captured = {EnrollmentPose::center, EnrollmentPose::left, EnrollmentPose::right, EnrollmentPose::top,
                            EnrollmentPose::topLeft};
  entries.push_back(entry(QStringLiteral("welcome-enrol-recording-done"), recordedDone, ring(recordingDone)));

  entries.push_back(entry(QStringLiteral("welcome-name"), factsAt(Step::name)));
  auto lookName = factsAt(Step::name, UnlockOnboardingMode::addLook);
  lookName.facts.name = "Glasses";
  lookName.savingLook = true;
  entries.push_back(entry(QStringLiteral("welcome-name-look-saving"), lookName));

  const std::pair<const char*, Kind> passwords[] = {
      {"welcome-password", Kind::idle()},
      {"welcome-password-checking", Kind::checking()},
      {"welcome-password-wrong", Kind::wrong()},
      {"welcome-password-saved", Kind::saved()},
      {"welcome-password-failed", Kind::failed("The keyring is locked, so nothing was saved.")},
  };
  for (const auto& [name, state] : passwords) {
    auto facts = factsAt(Step::password);
    facts.passwordState = state;
    facts.passwordTyped = state.kind == Kind::Kind::idle;
    // Once saved, the page offers to go on, as the window shows it.
    if (state.kind == Kind::Kind::saved) facts.passwordAction = UnlockWelcome::PasswordAction::continueOn;
    entries.push_back(entry(QString::fromLatin1(name), facts));
  }
  auto update = factsAt(Step::password, UnlockOnboardingMode::updatePassword);
  update.passwordSuspended = true;
  entries.push_back(entry(QStringLiteral("welcome-password-update"), update));

  auto triggers = factsAt(Step::triggers);
  triggers.facts.triggers = {UnlockTrigger::onReturn};
  entries.push_back(entry(QStringLiteral("welcome-triggers"), triggers));
  // Done names the desktop's own lock keys where its settings say them, else the shortcut in words.
  auto finished = factsAt(Step::done);
  finished.lockKeys = std::vector<std::string>{"Ctrl", "Alt", "L"};
  entries.push_back(entry(QStringLiteral("welcome-done"), finished));
  entries.push_back(entry(QStringLiteral("welcome-done-unknown-shortcut"), factsAt(Step::done)));

  // The window itself with its close and minimise buttons, where the desktop puts them.
  const auto window = [](const QString& name, const WindowButtonLayout& layout) {
    const auto facts = factsAt(Step::welcome);
    const QSize page(static_cast<int>(WelcomeSteps::width(Step::welcome)), heightFor(facts));
    const QSize size(page.width() + 2 * margin, page.height() + 2 * margin);
    return GalleryEntry{name, size, [facts, page, layout] {
                          auto* holder = new QWidget();
                          auto* window = new UnlockWelcomeWindow();
                          window->setButtonLayout(layout);
                          auto* content = new QWidget();
                          auto* card = new UnlockWelcomeCard(content);
                          auto* view = new WelcomePageView(describeWelcomePage(facts), false, content);
                          card->setGeometry(QRect(QPoint(), page));
                          view->setGeometry(QRect(QPoint(), page));
                          window->setContentWidget(content);
                          window->setParent(holder);
                          window->setGeometry(margin, margin, page.width(), page.height());
                          window->setButtonLayout(layout);
                          return holder;
                        }};
  };
  entries.push_back(window(QStringLiteral("welcome-window-controls"), WindowButtonLayout::standard()));
  entries.push_back(
      window(QStringLiteral("welcome-window-controls-left"), WindowButtonLayout::parse("close,minimize:appmenu")));
  return entries;
}

}  // namespace quorvale::gallery
