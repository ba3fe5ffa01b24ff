#pragma once
// Whether Wi-Fi is on and joined, and how good the link is (signal, noise, rate, band, width,
// standard), with the texts and the bar count a widget shows. The reading comes from the
// wireless driver interface (nl80211) in the QuorvaleKitWifi library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale {

enum class WiFiBand : std::uint8_t { ghz2, ghz5, ghz6 };
std::optional<WiFiBand> wifiBandFromRaw(std::string_view raw);
std::string_view rawValue(WiFiBand band);
// The band of a channel's centre frequency in MHz.
std::optional<WiFiBand> wifiBandOfFrequency(std::uint32_t megahertz);

// The generations the driver reports a link's rate in.
enum class WiFiPhyMode : std::uint8_t { none, a, b, g, n, ac, ax, be };

struct WiFiSignalReading {
  enum class State : std::uint8_t { connected, notConnected, off, none };
  static std::optional<State> stateFromRaw(std::string_view raw);
  static std::string_view rawValue(State state);

  State state = State::none;
  std::optional<std::int64_t> rssi;
  std::optional<std::int64_t> noise;
  std::optional<double> transmitRate;  // Mbit/s
  std::optional<WiFiBand> band;
  std::optional<std::int64_t> channelWidth;  // MHz
  std::optional<std::string> standard;
  bool operator==(const WiFiSignalReading&) const = default;
};

namespace WiFiSignalProbe {
std::optional<std::string> standard(WiFiPhyMode mode, std::optional<WiFiBand> band);
// What a joined link measures, turned into a reading: a signal of 0 or more, or no channel, is not joined.
struct LinkFacts {
  bool present = false;  // a Wi-Fi interface exists
  bool poweredOn = false;
  std::optional<std::int64_t> rssi;
  std::optional<std::uint32_t> frequency;  // MHz
  std::optional<std::int64_t> noise;
  std::optional<double> transmitRate;
  std::optional<std::int64_t> channelWidth;
  WiFiPhyMode phyMode = WiFiPhyMode::none;
};
WiFiSignalReading reading(const LinkFacts& facts);
}  // namespace WiFiSignalProbe

namespace WiFiSignalText {
int bars(std::int64_t rssi);
std::string_view quality(std::int64_t rssi);
bool isWeak(std::int64_t rssi);
std::string rssi(std::int64_t rssi, const std::string& locale);
std::string signalToNoise(std::int64_t rssi, std::int64_t noise, const std::string& locale);
std::string rate(double megabits, const std::string& locale);
}  // namespace WiFiSignalText

}  // namespace quorvale
