#pragma once
// What the system's backup service is doing, reduced to one situation with texts for a widget.
// This system has no backup service of its own to ask, so a reading always finds none set up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct TimeMachineStatus {
  bool running = false;
  std::optional<std::string> phase;
  std::optional<double> progress;
  std::optional<std::int64_t> bytesCopied;
  std::optional<std::int64_t> bytesTotal;
  std::optional<double> timeRemaining;
  std::optional<std::string> destinationID;
  bool operator==(const TimeMachineStatus&) const = default;
};

struct TimeMachineDestination {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> kind;
  bool isLast = false;
  bool operator==(const TimeMachineDestination&) const = default;
};

struct TimeMachineReading {
  enum class Situation : std::uint8_t { running, backedUp, notSetUp, noBackupsYet, needsAccess };

  std::optional<TimeMachineStatus> status;
  std::optional<std::vector<TimeMachineDestination>> destinations;
  std::optional<TimePoint> lastBackup;
  bool canReadPreferences = false;

  Situation situation() const;
  std::optional<std::string> destinationName() const;
  bool operator==(const TimeMachineReading&) const = default;
};

namespace TimeMachineProbe {
// No status, an empty list of destinations and no preferences: the situation is "not set up".
TimeMachineReading read();
}  // namespace TimeMachineProbe

namespace TimeMachineText {
std::string phase(const std::optional<std::string>& phase);
std::string bytes(std::int64_t copied, std::int64_t total, const std::string& locale);
std::string remaining(double seconds, const std::string& locale);
}  // namespace TimeMachineText

}  // namespace quorvale
