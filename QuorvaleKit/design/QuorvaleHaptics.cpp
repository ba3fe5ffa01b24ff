#include "QuorvaleKit/design/QuorvaleHaptics.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

const std::vector<InputEventType>& QuorvaleHaptics::feedbackEventTypes() {
  static const std::vector<InputEventType> types{
      InputEventType::leftMouseDown, InputEventType::leftMouseUp,    InputEventType::rightMouseDown,
      InputEventType::rightMouseUp,  InputEventType::otherMouseDown, InputEventType::otherMouseUp,
      InputEventType::keyDown,       InputEventType::keyUp,
  };
  return types;
}

std::int32_t QuorvaleHaptics::actuationID(int pattern) {
  switch (pattern) {
    case alignment:
      return 3;
    case levelChange:
      return 4;
    default:
      return 6;
  }
}

QuorvaleHaptics::QuorvaleHaptics(std::shared_ptr<HapticsPlatform> platform) : platform_(std::move(platform)) {}

QuorvaleHaptics& QuorvaleHaptics::shared() {
  return KitContext::required().service<QuorvaleHaptics>(
      [](KitContext&) { return std::make_unique<QuorvaleHaptics>(makeDesktopHapticsPlatform()); });
}

void QuorvaleHaptics::perform(int pattern) {
  if (isFreshEvent()) return;
  if (actuate(actuationID(pattern))) return;
  platform_->performFallback(pattern);
}

bool QuorvaleHaptics::isFreshEvent() {
  const auto event = platform_->currentEvent();
  if (!event) return false;
  const auto& types = feedbackEventTypes();
  if (std::find(types.begin(), types.end(), event->type) == types.end()) return false;
  return platform_->systemUptime() - event->timestamp < freshness;
}

bool QuorvaleHaptics::actuate(std::int32_t id) {
  if (!loaded_) loaded_ = platform_->loadActuatorLibrary();
  if (!*loaded_) return false;
  if (actuators_.empty()) {
    const double now = platform_->systemUptime();
    if (!lastScan_ || now - *lastScan_ > rescanInterval) {
      // Counted from the start of the scan, whatever it finds.
      lastScan_ = now;
      std::vector<HapticsPlatform::Actuator> opened;
      for (std::uint64_t device : platform_->multitouchDeviceIDs()) {
        const auto actuator = platform_->createActuator(device);
        if (!actuator) continue;
        if (platform_->openActuator(*actuator) != 0) {
          platform_->releaseActuator(*actuator);
          continue;
        }
        opened.push_back(*actuator);
      }
      actuators_ = std::move(opened);
    }
  }
  if (actuators_.empty()) return false;
  bool any = false;
  // Every actuator fires, even after one has taken it.
  for (auto actuator : actuators_) any = (platform_->actuate(actuator, id) == 0) || any;
  return any;
}

namespace {

double uptimeNow() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Remembers the last input event the application handled, as "the current event".
class InputEventRecorder final : public QObject {
 public:
  std::optional<InputEvent> last;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (const auto type = classify(event)) last = InputEvent{*type, uptimeNow()};
    return QObject::eventFilter(watched, event);
  }

 private:
  static std::optional<InputEventType> classify(QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        const bool down = event->type() != QEvent::MouseButtonRelease;
        switch (static_cast<QMouseEvent*>(event)->button()) {
          case Qt::LeftButton:
            return down ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
          case Qt::RightButton:
            return down ? InputEventType::rightMouseDown : InputEventType::rightMouseUp;
          default:
            return down ? InputEventType::otherMouseDown : InputEventType::otherMouseUp;
        }
      }
      case QEvent::KeyPress:
        return InputEventType::keyDown;
      case QEvent::KeyRelease:
        return InputEventType::keyUp;
      case QEvent::Wheel:
        return InputEventType::scrollWheel;
      case QEvent::MouseMove:
        return InputEventType::mouseMoved;
      case QEvent::NativeGesture:
        return InputEventType::gesture;
      default:
        return std::nullopt;
    }
  }
};

class DesktopHapticsPlatform final : public HapticsPlatform {
 public:
  DesktopHapticsPlatform() {
    if (auto* app = QCoreApplication::instance()) {
      recorder_ = new InputEventRecorder();
      recorder_->setParent(app);
      app->installEventFilter(recorder_);
    }
  }
  ~DesktopHapticsPlatform() override { delete recorder_.data(); }
  // No trackpad actuator library exists on this platform.
  bool loadActuatorLibrary() override { return false; }
  std::vector<std::uint64_t> multitouchDeviceIDs() override { return {}; }
  std::optional<Actuator> createActuator(std::uint64_t) override { return std::nullopt; }
  std::int32_t openActuator(Actuator) override { return -1; }
  void releaseActuator(Actuator) override {}
  std::int32_t actuate(Actuator, std::int32_t) override { return -1; }
  // The desktop offers no haptic performer to applications: the tick is silently lost.
  void performFallback(int) override {}
  std::optional<InputEvent> currentEvent() override { return recorder_ != nullptr ? recorder_->last : std::nullopt; }
  double systemUptime() override { return uptimeNow(); }

 private:
  QPointer<InputEventRecorder> recorder_;  // owned by the application
};

}  // namespace

std::shared_ptr<HapticsPlatform> makeDesktopHapticsPlatform() { return std::make_shared<DesktopHapticsPlatform>(); }

}  // namespace quorvale
