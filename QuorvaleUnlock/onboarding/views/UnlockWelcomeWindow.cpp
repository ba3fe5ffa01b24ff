#include "QuorvaleUnlock/onboarding/views/UnlockWelcomeWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "QuorvaleKit/windows/HouseWelcomeStage.h"

namespace quorvale {

WelcomePageFacts welcomePageFacts(const UnlockWelcome& welcome, const EnrolmentCapture* capture,
                                  CameraPermission cameraPermission, bool passwordSuspended, bool passwordTyped) {
  WelcomePageFacts facts;
  facts.flow = welcome.flow();
  facts.facts = welcome.facts();
  facts.passwordState = welcome.passwordState();
  facts.passwordAction = welcome.passwordAction();
  facts.savingLook = welcome.savingLook();
  facts.lookProblem = welcome.lookProblem();
  facts.waitingForAccessibility = welcome.waitingForAccessibility();
  facts.permissionAdvice = welcome.permissionAdvice();
  facts.cameraPermission = cameraPermission;
  if (capture) {
    facts.captureRunning = capture->running();
    facts.captureStarting = capture->starting();
    facts.captureProblem = capture->problem();
    facts.capturePrompt = capture->session().prompt();
    facts.fromRecording = capture->mode() == EnrollmentMode::recording;
    facts.capturedTurns = static_cast<int>(capture->session().takenPoses().size());
  }
  facts.passwordSuspended = passwordSuspended;
  facts.passwordTyped = passwordTyped;
  return facts;
}

QImage previewImage(const cv::Mat& picture) {
  if (picture.empty()) return {};
  cv::Mat rgb;
  if (picture.channels() == 3) {
    cv::cvtColor(picture, rgb, cv::COLOR_BGR2RGB);
  } else if (picture.channels() == 1) {
    cv::cvtColor(picture, rgb, cv::COLOR_GRAY2RGB);
  } else if (picture.channels() == 4) {
    cv::cvtColor(picture, rgb, cv::COLOR_BGRA2RGB);
  } else {
    return {};
  }
  if (rgb.depth() != CV_8U) return {};
  return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888).copy();
}

// Root.

UnlockWelcomeRoot::UnlockWelcomeRoot(UnlockWelcome& welcome, EnrolmentCapture* capture, Hooks hooks, bool reduceMotion,
                                     QWidget* parent)
    : QWidget(parent),
      welcome_(welcome),
      capture_(capture),
      hooks_(std::move(hooks)),
      reduceMotion_(reduceMotion),
      pages_(new HouseStepPages(this)),
      dots_(new WelcomeDots(this)) {
  QPointer<UnlockWelcomeRoot> self(this);
  welcomeWatch_ = welcome_.observe([self] {
    if (self) self->refresh();
  });
  if (capture_) {
    captureWatch_ = capture_->observe([self] {
      if (self) self->refresh();
    });
  }
  if (hooks_.readLockKeys) {
    hooks_.readLockKeys([self](std::optional<std::vector<std::string>> keys) {
      if (!self) return;
      self->lockKeys_ = std::move(keys);
      self->refresh();
    });
  }
  refresh();
}

UnlockWelcomeRoot::~UnlockWelcomeRoot() = default;

void UnlockWelcomeRoot::resizeEvent(QResizeEvent*) {
  pages_->setGeometry(rect());
  dots_->move((width() - dots_->width()) / 2, 20);
  dots_->raise();
}

void UnlockWelcomeRoot::changeEvent(QEvent* event) {
  // Coming back to the window reads the camera's access again, as switching it on elsewhere would
  // not tell us.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && shownStep_ == UnlockOnboardingStep::camera) {
    welcome_.refreshFacts();
  }
  QWidget::changeEvent(event);
}

void UnlockWelcomeRoot::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  // Reading the camera's access opens its device, so only the camera page asks, not every frame.
  const CameraPermission permission = hooks_.cameraPermission && welcome_.flow().step == UnlockOnboardingStep::camera
                                          ? hooks_.cameraPermission()
                                          : CameraPermission::notDetermined;
  const bool suspended = hooks_.passwordSuspended && hooks_.passwordSuspended();
  const bool typed =
      page_ && shownStep_ == welcome_.flow().step && page_->field() && !page_->field()->edit()->text().isEmpty();
  WelcomePageFacts facts = welcomePageFacts(welcome_, capture_, permission, suspended, typed);
  facts.lockKeys = lockKeys_;
  const auto description = describeWelcomePage(facts);
  const UnlockOnboardingFlow& flow = welcome_.flow();
  if (!page_ || shownStep_ != flow.step || shownMode_ != flow.mode) {
    const bool first = !page_;
    if (page_ && page_->field()) page_->field()->edit()->clear();
    auto* page = new WelcomePageView(description, reduceMotion_);
    connect(page, &WelcomePageView::action, this, [this](WelcomeAction action) { run(action); });
    if (auto* field = page->field()) {
      QLineEdit* edit = field->edit();
      if (description.step == UnlockOnboardingStep::name) {
        edit->setText(QString::fromStdString(welcome_.facts().name));
        connect(edit, &QLineEdit::textEdited, this,
                [this](const QString& text) { welcome_.setName(text.toStdString()); });
      } else {
        connect(edit, &QLineEdit::textEdited, this, [this] {
          welcome_.clearPasswordProblem();
          refresh();
        });
      }
    }
    page_ = page;
    shownStep_ = flow.step;
    shownMode_ = flow.mode;
    page->resize(page->pageSize());
    pages_->setPage(page, first ? std::nullopt : std::optional<bool>(flow.forward), reduceMotion_);
    if (!page->field()) page->setFocus(Qt::OtherFocusReason);
  } else {
    page_->apply(description);
  }
  if (page_->ring() && capture_) {
    const EnrollmentSession& session = capture_->session();
    EnrolmentRingState ring;
    ring.captured = session.capturedPoses();
    // The sector of the pose asked for or being held; none once all are done.
    const auto pose = session.currentPose();
    ring.poseIndex = pose ? rawValue(*pose) : -1;
    ring.progress = session.progress();
    ring.headTurn = session.headTurn();
    ring.running = capture_->running();
    ring.done = welcome_.facts().enrolmentComplete;
    ring.fromRecording = capture_->mode() == EnrollmentMode::recording;
    if (ring.running) ring.preview = previewImage(capture_->preview());
    page_->ring()->setState(std::move(ring));
  }
  dots_->setDots(description.dotCount, description.dotIndex, description.dotsLabel);
  dots_->move((width() - dots_->width()) / 2, 20);
  dots_->raise();
  reportSize();
  refreshing_ = false;
}

void UnlockWelcomeRoot::reportSize() {
  if (!page_ || !hooks_.sizeChanged) return;
  if (shownStep_ != welcome_.flow().step) return;
  hooks_.sizeChanged(QSizeF(page_->pageSize()));
}

void UnlockWelcomeRoot::submitPassword() {
  if (!page_ || !page_->field()) return;
  QLineEdit* edit = page_->field()->edit();
  QString text = edit->text();
  if (text.isEmpty()) return;
  QByteArray bytes = text.toUtf8();
  // The widget's text goes at once; the copies here are overwritten before they are freed.
  edit->clear();
  text.fill(QChar(u'\0'));
  std::string typed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  bytes.fill('\0');
  welcome_.savePassword(typed);
}

void UnlockWelcomeRoot::run(WelcomeAction action) {
  switch (action) {
    case WelcomeAction::none:
      return;
    case WelcomeAction::next:
      welcome_.next();
      return;
    case WelcomeAction::back:
      welcome_.back();
      return;
    case WelcomeAction::toggleUnderstood:
      welcome_.setUnderstood(!welcome_.facts().understood);
      return;
    case WelcomeAction::allowCamera:
      welcome_.allowCamera();
      return;
    case WelcomeAction::allowAccessibility:
      welcome_.allowAccessibility();
      return;
    case WelcomeAction::toggleOnReturn:
      welcome_.toggleTrigger(UnlockTrigger::onReturn);
      return;
    case WelcomeAction::toggleOnSpace:
      welcome_.toggleTrigger(UnlockTrigger::onSpace);
      return;
    case WelcomeAction::startCapture:
      if (capture_ && !capture_->starting()) capture_->start(hooks_.cameraID ? hooks_.cameraID() : std::nullopt);
      return;
    case WelcomeAction::stopCapture:
      if (capture_) capture_->stop();
      return;
    case WelcomeAction::captureAgain:
      welcome_.captureAgain();
      return;
    case WelcomeAction::savePassword:
      submitPassword();
      return;
    case WelcomeAction::close:
      welcome_.close();
      return;
  }
}

// Window.

UnlockWelcomeWindow::UnlockWelcomeWindow(QWidget* parent)
    : HouseWelcomeWindow(QString::fromUtf8(title), parent),
      close_(makeWindowButton(WindowButtonLayout::Button::close, this)),
      minimise_(makeWindowButton(WindowButtonLayout::Button::minimise, this)),
      layout_(WindowButtonLayout::desktop()) {
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (onCloseRequest) onCloseRequest();
  });
  connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  // Reached by Tab like every other control, ringed there, and pressed by Return or Space.
  for (HouseButton* button : {close_, minimise_}) {
    HouseButtonStyle style = button->style();
    style.focus = Qt::TabFocus;
    style.focusRing = true;
    style.returnClicks = true;
    button->setButtonStyle(style);
  }
  struct Command {
    const char* keys;
    std::function<void()> run;
  };
  const Command commands[] = {
      {"Ctrl+W",
       [this] {
         if (onCloseRequest) onCloseRequest();
       }},
      {"Ctrl+M", [this] { showMinimized(); }},
      {"Ctrl+Q",
       [this] {
         if (onQuit) onQuit();
       }},
      {"Ctrl+,",
       [this] {
         if (onSettings) onSettings();
       }},
      {"Ctrl+H",
       [this] {
         if (onHide) onHide();
       }},
  };
  for (const auto& command : commands) {
    auto* action = new QAction(this);
    action->setShortcut(QKeySequence(QString::fromLatin1(command.keys)));
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, command.run);
    addAction(action);
  }
  placeButtons();
}

void UnlockWelcomeWindow::setButtonLayout(const WindowButtonLayout& layout) {
  layout_ = layout;
  placeButtons();
}

void UnlockWelcomeWindow::placeButtons() {
  using Button = WindowButtonLayout::Button;
  close_->move(-100, 0);
  minimise_->move(-100, 0);
  for (const auto& placed : layout_.place({Button::close, Button::minimise}, width(), windowButtonSize, 16, 22)) {
    (placed.button == Button::close ? close_ : minimise_)->move(static_cast<int>(placed.x), 14);
  }
  // Over the page, which is put in after the buttons.
  close_->raise();
  minimise_->raise();
}

void UnlockWelcomeWindow::resizeEvent(QResizeEvent* event) {
  HouseWelcomeWindow::resizeEvent(event);
  placeButtons();
}

void UnlockWelcomeWindow::showEvent(QShowEvent* event) {
  HouseWelcomeWindow::showEvent(event);
  placeButtons();
}

void UnlockWelcomeWindow::closeEvent(QCloseEvent* event) {
  // The window manager's close: the owner closes it (with its fade) once it has stopped the flow.
  // A quit of the application never comes here: it ends the event loop without asking windows.
  event->ignore();
  if (onCloseRequest) onCloseRequest();
}

void UnlockWelcomeWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (onCloseRequest) onCloseRequest();
    return;
  }
  // With nothing focused the keys reach the window itself: Return still belongs to the page.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (auto* root = findChild<UnlockWelcomeRoot*>(); root && root->page()) root->page()->pressReturn();
    return;
  }
  HouseWelcomeWindow::keyPressEvent(event);
}

// Controller.

UnlockWelcomeWindowController::UnlockWelcomeWindowController(ContentFactory content) : content_(std::move(content)) {}

UnlockWelcomeWindowController::~UnlockWelcomeWindowController() {
  mover_.reset();
  delete window_.data();
  for (const auto& old : fading_) delete old.data();
}

UnlockWelcomeWindow* UnlockWelcomeWindowController::makeWindow() {
  auto* window = new UnlockWelcomeWindow();
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* stage = new HouseWelcomeStage(UnlockWelcomeWindow::radius, QSizeF(96, 44), false, content_(*this),
                                      new UnlockWelcomeCard());
  window->setContentWidget(stage);
  window->onCloseRequest = [this] {
    if (onCloseBox) onCloseBox();
    close();
  };
  window->onQuit = [this] {
    if (onQuit) onQuit();
  };
  window->onSettings = [this] {
    if (onSettings) onSettings();
  };
  window->onHide = [this] {
    if (onHide) onHide();
  };
  window_ = window;
  mover_ = std::make_unique<HouseWelcomeResizer>(window, [] {});
  if (contentSize_.width() > 0 || contentSize_.height() > 0) mover_->resize(frameFor(contentSize_, true), false);
  return window;
}

void UnlockWelcomeWindowController::show() {
  UnlockWelcomeWindow* window = window_;
  const bool isNew = window == nullptr;
  if (isNew) {
    // Remember whose window had the keyboard, unless it is one of ours (the settings window).
    keyboardBefore_.reset();
    if (const auto active = activation ? activation->activeWindow() : std::nullopt) {
      const auto windows = QGuiApplication::topLevelWindows();
      const bool ours = std::any_of(windows.begin(), windows.end(),
                                    [&](const QWindow* w) { return w->handle() && w->winId() == *active; });
      if (!ours) keyboardBefore_ = active;
    }
    window = makeWindow();
  }
  if (window->isMinimized()) window->showNormal();
  if (isNew) {
    window->setWindowOpacity(0);
    QPointer<UnlockWelcomeWindow> guard(window);
    QTimer::singleShot(0, window, guard_.guarded([this, guard] {
      // A window closed before its first turn keeps fading out.
      if (guard && window_ == guard) fadeWindowOpacity(guard, 1.0, fadeInCurve());
    }));
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void UnlockWelcomeWindowController::close() {
  if (!window_) return;
  QPointer<UnlockWelcomeWindow> old = window_.data();
  window_.clear();
  std::erase_if(fading_, [](const QPointer<UnlockWelcomeWindow>& window) { return window.isNull(); });
  fading_.push_back(old);
  if (mover_) mover_->cancel();
  mover_.reset();
  contentSize_ = {0, 0};
  fadeWindowOpacity(old, 0.0, fadeOutCurve(), [old] {
    if (!old) return;
    old->hide();
    old->deleteLater();
  });
  // The keyboard goes back where it was, unless another window of ours is there to take it.
  const auto before = std::exchange(keyboardBefore_, std::nullopt);
  const auto widgets = QApplication::topLevelWidgets();
  const bool otherShowing = std::any_of(widgets.begin(), widgets.end(), [&](const QWidget* w) {
    return w->isVisible() && !w->isMinimized() && !qobject_cast<const UnlockWelcomeWindow*>(w) &&
           w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup;
  });
  if (activation && before && !otherShowing) activation->activate(*before);
}

void UnlockWelcomeWindowController::updateContentSize(QSizeF size) {
  if (size.width() <= 1.0 || size.height() <= 1.0) return;
  if (size == contentSize_) return;
  const bool first = contentSize_.width() == 0 && contentSize_.height() == 0;
  contentSize_ = size;
  QTimer::singleShot(0, this, guard_.guarded([this, first] { applyContentSize(first); }));
}

void UnlockWelcomeWindowController::applyContentSize(bool first) {
  const bool visible = !first && window_ && window_->isVisible();
  if (!window_ || (contentSize_.width() == 0 && contentSize_.height() == 0) || !mover_) return;
  mover_->resize(frameFor(contentSize_, !visible), visible);
}

ScreenRect UnlockWelcomeWindowController::frameFor(QSizeF size, bool initial) const {
  if (!window_) return {0, 0, size.width(), size.height()};
  const QScreen* screen = initial ? QGuiApplication::primaryScreen() : window_->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return {0, 0, size.width(), size.height()};
  const ScreenRect visible = ScreenCoordinates::visibleFrame(screen);
  if (initial) return HouseWelcomePlacement::frame(size, visible);
  return HouseWelcomePlacement::frameBelow(size, window_->frame(), visible);
}

}  // namespace quorvale
