#pragma once
// The Wi-Fi link as the kernel's wireless driver interface (nl80211, through libnl) reports it: the
// parsers of its answers' attributes and the reader that asks it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "QuorvaleKit/devices/WiFiSignal.h"

namespace quorvale::nl80211 {

struct InterfaceInfo {
  int index = 0;
  std::string name;
  std::uint32_t type = 0;                    // 2 is a station (a client of an access point)
  std::optional<std::uint32_t> frequency;    // MHz, while joined
  std::optional<std::int64_t> channelWidth;  // MHz
  bool operator==(const InterfaceInfo&) const = default;
};

struct StationInfo {
  std::optional<std::int64_t> signal;       // dBm
  std::optional<double> transmitRate;       // Mbit/s
  WiFiPhyMode phyMode = WiFiPhyMode::none;  // none for legacy rates: the band decides
  bool operator==(const StationInfo&) const = default;
};

// Each takes the attributes of one answer (the bytes after the generic netlink header).
std::optional<InterfaceInfo> parseInterface(std::span<const std::uint8_t> attributes);
std::optional<StationInfo> parseStation(std::span<const std::uint8_t> attributes);
// The noise of the channel in use; none for a survey entry of another channel.
std::optional<std::int64_t> parseSurveyNoise(std::span<const std::uint8_t> attributes);

// Legacy rates on 2.4 GHz of 11 Mbit/s or less are 802.11b, others 802.11g; on 5 GHz 802.11a.
WiFiPhyMode legacyMode(std::optional<WiFiBand> band, std::optional<double> rate);

// Whether the link's folder in sysfs says it is up (IFF_UP in its flags); false when the flags cannot be
// read or are no regular file.
bool interfaceUp(const std::filesystem::path& dir);

// Asks the kernel now. The first station interface is the one read; its link is up when the
// interface is (`sysClassNet` tells).
WiFiSignalReading read(const std::filesystem::path& sysClassNet = "/sys/class/net");

}  // namespace quorvale::nl80211
