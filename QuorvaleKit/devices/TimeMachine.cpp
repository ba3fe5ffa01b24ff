#include "QuorvaleKit/devices/TimeMachine.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/devices/ReaderText.h"

namespace quorvale {

TimeMachineReading::Situation TimeMachineReading::situation() const {
  if (status && status->running) return Situation::running;
  if (lastBackup) return Situation::backedUp;
  if (destinations && destinations->empty()) return Situation::notSetUp;
  if (canReadPreferences) return Situation::noBackupsYet;
  return Situation::needsAccess;
}

std::optional<std::string> TimeMachineReading::destinationName() const {
  if (!destinations || destinations->empty()) return std::nullopt;
  if (status && status->destinationID) {
    for (const auto& d : *destinations) {
      if (d.id == status->destinationID) return d.name;
    }
  }
  for (const auto& d : *destinations) {
    if (d.isLast) return d.name;
  }
  return destinations->front().name;
}

TimeMachineReading TimeMachineProbe::read() {
  TimeMachineReading reading;
  reading.destinations = std::vector<TimeMachineDestination>{};
  return reading;
}

std::string TimeMachineText::phase(const std::optional<std::string>& phase) {
  if (!phase) return "Preparing";
  if (*phase == "Copying") return "Backing up";
  if (*phase == "ThinningPostBackup" || *phase == "Finishing" || *phase == "DeletingOldBackups") return "Finishing";
  if (*phase == "Stopping") return "Stopping";
  return "Preparing";
}

std::string TimeMachineText::bytes(std::int64_t copied, std::int64_t total, const std::string& locale) {
  auto text = [&](std::int64_t n) {
    return readertext::bytes(static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)), readertext::ByteUnits::decimal,
                             locale);
  };
  return text(copied) + " of " + text(total);
}

std::string TimeMachineText::remaining(double seconds, const std::string& locale) {
  if (!(seconds >= 60)) return "Less than a minute left";
  using readertext::DurationUnit;
  const double unit = seconds >= 3600 ? 3600 : 60;
  const double rounded = std::round(seconds / unit) * unit;
  const auto units = seconds >= 3600 ? std::vector{DurationUnit::hour} : std::vector{DurationUnit::minute};
  return "About " + readertext::duration(rounded, units, locale) + " left";
}

}  // namespace quorvale
