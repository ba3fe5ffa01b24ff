#pragma once
// A short haptic tick: fired on every opened trackpad actuator, else the desktop's own
// feedback; never over a click or key press less than 0.1 s old, which gave its own feedback.

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvale {

enum class InputEventType {
  leftMouseDown,
  leftMouseUp,
  rightMouseDown,
  rightMouseUp,
  otherMouseDown,
  otherMouseUp,
  keyDown,
  keyUp,
  scrollWheel,
  mouseMoved,
  gesture,
  other,
};

struct InputEvent {
  InputEventType type = InputEventType::other;
  double timestamp = 0;  // seconds on the uptime clock
};

// Everything the haptics need of the platform; a pretend one stands in for tests.
class HapticsPlatform {
 public:
  using Actuator = std::uintptr_t;
  virtual ~HapticsPlatform() = default;
  // Loads the actuator library and resolves its entry points; true when all of them resolved.
  virtual bool loadActuatorLibrary() = 0;
  virtual std::vector<std::uint64_t> multitouchDeviceIDs() = 0;
  virtual std::optional<Actuator> createActuator(std::uint64_t deviceID) = 0;
  virtual std::int32_t openActuator(Actuator actuator) = 0;
  virtual void releaseActuator(Actuator actuator) = 0;
  virtual std::int32_t actuate(Actuator actuator, std::int32_t actuationID) = 0;
  // The desktop's own haptic performer, played now.
  virtual void performFallback(int pattern) = 0;
  virtual std::optional<InputEvent> currentEvent() = 0;
  virtual double systemUptime() = 0;
};

class QuorvaleHaptics {
 public:
  enum Pattern : int { generic = 0, alignment = 1, levelChange = 2 };
  // The kinds of event that already gave feedback of their own.
  static const std::vector<InputEventType>& feedbackEventTypes();
  static constexpr double freshness = 0.1;
  static constexpr double rescanInterval = 5.0;
  // alignment 3, level change 4, anything else 6.
  static std::int32_t actuationID(int pattern);

  explicit QuorvaleHaptics(std::shared_ptr<HapticsPlatform> platform);

  // The kit context's haptics on this desktop's platform.
  static QuorvaleHaptics& shared();

  void perform(int pattern);
  bool isFreshEvent();
  bool actuate(std::int32_t actuationID);

  std::size_t actuatorCount() const { return actuators_.size(); }

 private:
  std::shared_ptr<HapticsPlatform> platform_;
  std::optional<bool> loaded_;
  std::vector<HapticsPlatform::Actuator> actuators_;
  std::optional<double> lastScan_;  // none: the distant past
};

// This desktop's platform: no trackpad actuator library exists on Linux, so every tick goes to
// the fallback, which is silent; the current event is the last input event the application saw.
std::shared_ptr<HapticsPlatform> makeDesktopHapticsPlatform();

}  // namespace quorvale
