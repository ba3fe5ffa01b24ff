#include "QuorvaleKit/devices/WiFiSignal.h"

#include <algorithm>
#include <cmath>

#include "QuorvaleKit/devices/ReaderText.h"

namespace quorvale {

std::optional<WiFiBand> wifiBandFromRaw(std::string_view raw) {
  for (auto b : {WiFiBand::ghz2, WiFiBand::ghz5, WiFiBand::ghz6}) {
    if (rawValue(b) == raw) return b;
  }
  return std::nullopt;
}

std::string_view rawValue(WiFiBand band) {
  switch (band) {
    case WiFiBand::ghz2:
      return "2.4 GHz";
    case WiFiBand::ghz5:
      return "5 GHz";
    case WiFiBand::ghz6:
      return "6 GHz";
  }
  return "2.4 GHz";
}

std::optional<WiFiBand> wifiBandOfFrequency(std::uint32_t megahertz) {
  if (megahertz >= 2400 && megahertz < 2500) return WiFiBand::ghz2;
  // Channel 1 of the 6 GHz band sits at 5955 MHz; its lowest channel at 5935.
  if (megahertz >= 5925 && megahertz <= 7125) return WiFiBand::ghz6;
  if (megahertz >= 4900 && megahertz < 5925) return WiFiBand::ghz5;
  return std::nullopt;
}

std::optional<WiFiSignalReading::State> WiFiSignalReading::stateFromRaw(std::string_view raw) {
  for (auto s : {State::connected, State::notConnected, State::off, State::none}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view WiFiSignalReading::rawValue(State state) {
  switch (state) {
    case State::connected:
      return "connected";
    case State::notConnected:
      return "notConnected";
    case State::off:
      return "off";
    case State::none:
      return "none";
  }
  return "none";
}

std::optional<std::string> WiFiSignalProbe::standard(WiFiPhyMode mode, std::optional<WiFiBand> band) {
  switch (mode) {
    case WiFiPhyMode::none:
      return std::nullopt;
    case WiFiPhyMode::a:
      return "802.11a";
    case WiFiPhyMode::b:
      return "802.11b";
    case WiFiPhyMode::g:
      return "802.11g";
    case WiFiPhyMode::n:
      return "Wi-Fi 4";
    case WiFiPhyMode::ac:
      return "Wi-Fi 5";
    case WiFiPhyMode::ax:
      return band == WiFiBand::ghz6 ? "Wi-Fi 6E" : "Wi-Fi 6";
    case WiFiPhyMode::be:
      return "Wi-Fi 7";
  }
  return std::nullopt;
}

WiFiSignalReading WiFiSignalProbe::reading(const LinkFacts& facts) {
  using State = WiFiSignalReading::State;
  WiFiSignalReading r;
  if (!facts.present) return r;
  if (!facts.poweredOn) {
    r.state = State::off;
    return r;
  }
  if (!facts.rssi || *facts.rssi >= 0 || !facts.frequency) {
    r.state = State::notConnected;
    return r;
  }
  r.state = State::connected;
  r.rssi = facts.rssi;
  if (facts.noise && *facts.noise < 0) r.noise = facts.noise;
  if (facts.transmitRate && *facts.transmitRate > 0) r.transmitRate = facts.transmitRate;
  r.band = wifiBandOfFrequency(*facts.frequency);
  if (facts.channelWidth && (*facts.channelWidth == 20 || *facts.channelWidth == 40 || *facts.channelWidth == 80 ||
                             *facts.channelWidth == 160)) {
    r.channelWidth = facts.channelWidth;
  }
  r.standard = standard(facts.phyMode, r.band);
  return r;
}

int WiFiSignalText::bars(std::int64_t rssi) {
  if (rssi > -56) return 4;
  if (rssi >= -65) return 3;
  if (rssi >= -75) return 2;
  return 1;
}

std::string_view WiFiSignalText::quality(std::int64_t rssi) {
  switch (bars(rssi)) {
    case 4:
      return "Excellent";
    case 3:
      return "Good";
    case 2:
      return "Fair";
    default:
      return "Weak";
  }
}

bool WiFiSignalText::isWeak(std::int64_t rssi) { return bars(rssi) == 1; }

std::string WiFiSignalText::rssi(std::int64_t rssi, const std::string& locale) {
  return readertext::number(static_cast<double>(rssi), 0, locale) + " dBm";
}

std::string WiFiSignalText::signalToNoise(std::int64_t rssi, std::int64_t noise, const std::string& locale) {
  return readertext::number(static_cast<double>(std::max<std::int64_t>(rssi - noise, 0)), 0, locale) + " dB";
}

std::string WiFiSignalText::rate(double megabits, const std::string& locale) {
  if (megabits >= 1000) {
    const double gigabits = megabits / 1000;
    // Zero or one fraction digit: 1 Gbps, 1.2 Gbps.
    const double rounded = std::round(gigabits * 10) / 10;
    const bool whole = std::fabs(rounded - std::round(rounded)) < 1e-9;
    return readertext::number(gigabits, whole ? 0 : 1, locale) + " Gbps";
  }
  return readertext::number(megabits, 0, locale) + " Mbps";
}

}  // namespace quorvale
