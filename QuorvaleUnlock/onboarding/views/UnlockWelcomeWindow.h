#pragma once
// The welcome window: its root (the current step's page with the step transition and the dots),
// the window itself, and the one controller that builds it, shows and fades it, sizes it to each
// page and closes it.

#include <QPointer>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/windows/HouseStepPages.h"
#include "QuorvaleKit/windows/HouseWelcome.h"
#include "QuorvaleKit/windows/HouseWelcomeResizer.h"
#include "QuorvaleKit/windows/HouseWindowButtons.h"
#include "QuorvaleUnlock/onboarding/EnrolmentCapture.h"
#include "QuorvaleUnlock/onboarding/UnlockWelcome.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePageView.h"
#include "QuorvaleUnlock/settings/linux/X11Activation.h"

namespace quorvale {

// The facts of the present moment for the pages, read from the model and the capture.
WelcomePageFacts welcomePageFacts(const UnlockWelcome& welcome, const EnrolmentCapture* capture,
                                  CameraPermission cameraPermission, bool passwordSuspended, bool passwordTyped);
// The capture's picture as the ring shows it (not mirrored: the ring mirrors).
QImage previewImage(const cv::Mat& picture);

class UnlockWelcomeRoot final : public QWidget {
  Q_OBJECT
 public:
  struct Hooks {
    // The camera the lock screen would use now; none for the default camera.
    std::function<std::optional<std::string>()> cameraID;
    std::function<CameraPermission()> cameraPermission;
    std::function<bool()> passwordSuspended;
    // The measured size of the current step's page.
    std::function<void(QSizeF)> sizeChanged;
    // Asks once for the keys that lock the desktop; the answer (none when it does not say) may come later.
    std::function<void(std::function<void(std::optional<std::vector<std::string>>)>)> readLockKeys;
  };

  UnlockWelcomeRoot(UnlockWelcome& welcome, EnrolmentCapture* capture, Hooks hooks, bool reduceMotion,
                    QWidget* parent = nullptr);
  ~UnlockWelcomeRoot() override;

  WelcomePageView* page() const { return page_; }
  WelcomeDots* dots() const { return dots_; }
  HouseStepPages* pages() const { return pages_; }
  // Reads the model again and updates or replaces the page.
  void refresh();
  void run(WelcomeAction action);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void submitPassword();
  void reportSize();
  UnlockWelcome& welcome_;
  EnrolmentCapture* capture_;
  Hooks hooks_;
  bool reduceMotion_;
  HouseStepPages* pages_;
  WelcomeDots* dots_;
  QPointer<WelcomePageView> page_;
  std::optional<UnlockOnboardingStep> shownStep_;
  std::optional<UnlockOnboardingMode> shownMode_;
  std::optional<std::vector<std::string>> lockKeys_;
  Subscription welcomeWatch_;
  Subscription captureWatch_;
  bool refreshing_ = false;
};

// The welcome window: the house welcome window with 22-point corners, its own close and minimise
// buttons where the desktop puts them, and the application's window commands (Ctrl+W, Ctrl+M,
// Ctrl+Q, and Settings… Ctrl+, and Hide Ctrl+H as in the settings window). The close button, Escape, Ctrl+W and the
// window manager's close all ask the owner, which closes it without saving; nothing here ever refuses the application's
// quit.
class UnlockWelcomeWindow final : public HouseWelcomeWindow {
  Q_OBJECT
 public:
  static constexpr double radius = 22;
  static constexpr const char* title = "Welcome to Quorvale Unlock";
  explicit UnlockWelcomeWindow(QWidget* parent = nullptr);
  double cornerRadius() const override { return radius; }
  std::function<void()> onCloseRequest;
  std::function<void()> onQuit;
  std::function<void()> onSettings;
  std::function<void()> onHide;

  QAbstractButton* closeButton() const { return close_; }
  QAbstractButton* minimiseButton() const { return minimise_; }
  void setButtonLayout(const WindowButtonLayout& layout);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void placeButtons();
  HouseButton* close_;
  HouseButton* minimise_;
  WindowButtonLayout layout_;
};

class UnlockWelcomeWindowController final : public QObject, public WelcomeWindow {
  Q_OBJECT
 public:
  static constexpr int fadeInMs = 280;
  static constexpr int fadeOutMs = 200;
  // An ease-out cubic in, a straight line out, on the house motion ticker.
  static TimingCurve fadeInCurve() { return {0.33, 1, 0.68, 1, fadeInMs / 1000.0, 0}; }
  static TimingCurve fadeOutCurve() { return TimingCurve::linear(fadeOutMs / 1000.0); }

  // Builds the content of a new window; the window takes it.
  using ContentFactory = std::function<QWidget*(UnlockWelcomeWindowController&)>;
  explicit UnlockWelcomeWindowController(ContentFactory content);
  ~UnlockWelcomeWindowController() override;

  void show() override;
  void close() override;
  void updateContentSize(QSizeF size);
  // The close request: what the model does for the close box, then the window closes.
  std::function<void()> onCloseBox;
  // Ctrl+Q in the window: the application's quit.
  std::function<void()> onQuit;
  // Ctrl+, and Ctrl+H in the window: the application's settings window, and hiding its windows.
  std::function<void()> onSettings;
  std::function<void()> onHide;
  // Asked whose window has the keyboard as a new window comes up, and to give it back when the
  // window closes; none where no X server answers (the desktop then decides).
  std::shared_ptr<WindowActivation> activation;

  UnlockWelcomeWindow* window() const { return window_; }
  QSizeF contentSize() const { return contentSize_; }

 private:
  UnlockWelcomeWindow* makeWindow();
  void applyContentSize(bool first);
  ScreenRect frameFor(QSizeF size, bool initial) const;

  ContentFactory content_;
  QPointer<UnlockWelcomeWindow> window_;
  // Closed windows still fading out; they go with the controller at the latest.
  std::vector<QPointer<UnlockWelcomeWindow>> fading_;
  std::unique_ptr<HouseWelcomeResizer> mover_;
  QSizeF contentSize_{0, 0};
  // Another program's window that had the keyboard when this one opened.
  std::optional<std::uint64_t> keyboardBefore_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
