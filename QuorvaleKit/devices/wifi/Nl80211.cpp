#include "QuorvaleKit/devices/wifi/Nl80211.h"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "QuorvaleKit/power/SysfsText.h"

namespace quorvale::nl80211 {

namespace {

// libnl wants writable attribute memory.
std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Lengths are checked before any value is read: an answer cut short is refused, not over-read.
struct Policies {
  nla_policy top[NL80211_ATTR_MAX + 1] = {};
  nla_policy station[NL80211_STA_INFO_MAX + 1] = {};
  nla_policy rate[NL80211_RATE_INFO_MAX + 1] = {};
  nla_policy survey[NL80211_SURVEY_INFO_MAX + 1] = {};
  Policies() {
    for (int a : {NL80211_ATTR_IFINDEX, NL80211_ATTR_IFTYPE, NL80211_ATTR_WIPHY_FREQ, NL80211_ATTR_CHANNEL_WIDTH}) {
      top[a].type = NLA_U32;
    }
    top[NL80211_ATTR_IFNAME].type = NLA_STRING;
    top[NL80211_ATTR_STA_INFO].type = NLA_NESTED;
    top[NL80211_ATTR_SURVEY_INFO].type = NLA_NESTED;
    station[NL80211_STA_INFO_SIGNAL].type = NLA_U8;
    station[NL80211_STA_INFO_TX_BITRATE].type = NLA_NESTED;
    rate[NL80211_RATE_INFO_BITRATE].type = NLA_U16;
    rate[NL80211_RATE_INFO_BITRATE32].type = NLA_U32;
    survey[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
    survey[NL80211_SURVEY_INFO_IN_USE].type = NLA_FLAG;
  }
};

Policies& policies() {
  static Policies p;
  return p;
}

template <int Max>
bool parse(std::vector<std::uint8_t>& buffer, nlattr* (&table)[Max + 1]) {
  return nla_parse(table, Max, reinterpret_cast<nlattr*>(buffer.data()), static_cast<int>(buffer.size()),
                   policies().top) == 0;
}

// A name attribute as text, never reading past its own length.
std::string textOf(nlattr* attribute) {
  const auto* data = static_cast<const char*>(nla_data(attribute));
  const auto length = static_cast<std::size_t>(nla_len(attribute));
  return std::string(data, strnlen(data, length));
}

std::optional<std::int64_t> widthOf(std::uint32_t width) {
  switch (width) {
    case NL80211_CHAN_WIDTH_20_NOHT:
    case NL80211_CHAN_WIDTH_20:
      return 20;
    case NL80211_CHAN_WIDTH_40:
      return 40;
    case NL80211_CHAN_WIDTH_80:
      return 80;
    case NL80211_CHAN_WIDTH_80P80:
    case NL80211_CHAN_WIDTH_160:
      return 160;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<InterfaceInfo> parseInterface(std::span<const std::uint8_t> attributes) {
  auto buffer = copyOf(attributes);
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  if (!parse<NL80211_ATTR_MAX>(buffer, tb) || !tb[NL80211_ATTR_IFINDEX]) return std::nullopt;
  InterfaceInfo info;
  info.index = static_cast<int>(nla_get_u32(tb[NL80211_ATTR_IFINDEX]));
  if (tb[NL80211_ATTR_IFNAME]) info.name = textOf(tb[NL80211_ATTR_IFNAME]);
  if (tb[NL80211_ATTR_IFTYPE]) info.type = nla_get_u32(tb[NL80211_ATTR_IFTYPE]);
  if (tb[NL80211_ATTR_WIPHY_FREQ]) info.frequency = nla_get_u32(tb[NL80211_ATTR_WIPHY_FREQ]);
  if (tb[NL80211_ATTR_CHANNEL_WIDTH]) info.channelWidth = widthOf(nla_get_u32(tb[NL80211_ATTR_CHANNEL_WIDTH]));
  return info;
}

std::optional<StationInfo> parseStation(std::span<const std::uint8_t> attributes) {
  auto buffer = copyOf(attributes);
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  if (!parse<NL80211_ATTR_MAX>(buffer, tb) || !tb[NL80211_ATTR_STA_INFO]) return std::nullopt;
  nlattr* sta[NL80211_STA_INFO_MAX + 1] = {};
  if (nla_parse_nested(sta, NL80211_STA_INFO_MAX, tb[NL80211_ATTR_STA_INFO], policies().station) != 0)
    return std::nullopt;
  StationInfo info;
  if (sta[NL80211_STA_INFO_SIGNAL]) info.signal = static_cast<std::int8_t>(nla_get_u8(sta[NL80211_STA_INFO_SIGNAL]));
  if (sta[NL80211_STA_INFO_TX_BITRATE]) {
    nlattr* rate[NL80211_RATE_INFO_MAX + 1] = {};
    if (nla_parse_nested(rate, NL80211_RATE_INFO_MAX, sta[NL80211_STA_INFO_TX_BITRATE], policies().rate) == 0) {
      // Both counts are in units of 100 kbit/s; the 32-bit one holds rates past 6.5 Gbit/s.
      if (rate[NL80211_RATE_INFO_BITRATE32]) {
        info.transmitRate = nla_get_u32(rate[NL80211_RATE_INFO_BITRATE32]) / 10.0;
      } else if (rate[NL80211_RATE_INFO_BITRATE]) {
        info.transmitRate = nla_get_u16(rate[NL80211_RATE_INFO_BITRATE]) / 10.0;
      }
      if (rate[NL80211_RATE_INFO_EHT_MCS]) {
        info.phyMode = WiFiPhyMode::be;
      } else if (rate[NL80211_RATE_INFO_HE_MCS]) {
        info.phyMode = WiFiPhyMode::ax;
      } else if (rate[NL80211_RATE_INFO_VHT_MCS]) {
        info.phyMode = WiFiPhyMode::ac;
      } else if (rate[NL80211_RATE_INFO_MCS]) {
        info.phyMode = WiFiPhyMode::n;
      }
    }
  }
  return info;
}

std::optional<std::int64_t> parseSurveyNoise(std::span<const std::uint8_t> attributes) {
  auto buffer = copyOf(attributes);
  nlattr* tb[NL80211_ATTR_MAX + 1] = {};
  if (!parse<NL80211_ATTR_MAX>(buffer, tb) || !tb[NL80211_ATTR_SURVEY_INFO]) return std::nullopt;
  nlattr* survey[NL80211_SURVEY_INFO_MAX + 1] = {};
  if (nla_parse_nested(survey, NL80211_SURVEY_INFO_MAX, tb[NL80211_ATTR_SURVEY_INFO], policies().survey) != 0) {
    return std::nullopt;
  }
  if (!survey[NL80211_SURVEY_INFO_IN_USE] || !survey[NL80211_SURVEY_INFO_NOISE]) return std::nullopt;
  return static_cast<std::int8_t>(nla_get_u8(survey[NL80211_SURVEY_INFO_NOISE]));
}

WiFiPhyMode legacyMode(std::optional<WiFiBand> band, std::optional<double> rate) {
  if (band == WiFiBand::ghz2) return rate && *rate <= 11.0 ? WiFiPhyMode::b : WiFiPhyMode::g;
  if (band == WiFiBand::ghz5) return WiFiPhyMode::a;
  return WiFiPhyMode::none;
}

namespace {

struct SocketDeleter {
  void operator()(nl_sock* s) const { nl_socket_free(s); }
};
struct MessageDeleter {
  void operator()(nl_msg* m) const { nlmsg_free(m); }
};

// Sends one dump request and hands each answer's attributes to `each`.
bool dump(nl_sock* sock, int family, std::uint8_t command, std::optional<int> ifindex,
          const std::function<void(std::span<const std::uint8_t>)>& each) {
  std::unique_ptr<nl_msg, MessageDeleter> message(nlmsg_alloc());
  if (!message) return false;
  if (!genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, command, 0)) return false;
  if (ifindex && nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, static_cast<std::uint32_t>(*ifindex)) < 0) {
    return false;
  }
  auto handler = +[](nl_msg* msg, void* arg) -> int {
    auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    const auto* data = reinterpret_cast<const std::uint8_t*>(genlmsg_attrdata(header, 0));
    const auto length = static_cast<std::size_t>(genlmsg_attrlen(header, 0));
    (*static_cast<const std::function<void(std::span<const std::uint8_t>)>*>(arg))({data, length});
    return NL_OK;
  };
  if (nl_socket_modify_cb(sock, NL_CB_VALID, NL_CB_CUSTOM, handler,
                          const_cast<void*>(static_cast<const void*>(&each))) < 0) {
    return false;
  }
  if (nl_send_auto(sock, message.get()) < 0) return false;
  return nl_recvmsgs_default(sock) >= 0;
}

}  // namespace

bool interfaceUp(const std::filesystem::path& dir) {
  const auto flags = sysfs::readLine(dir / "flags");
  if (!flags) return false;
  unsigned long bits = 0;
  const char* begin = flags->data();
  const char* end = begin + flags->size();
  // The kernel writes "0x1003".
  if (flags->starts_with("0x")) begin += 2;
  const auto [stop, error] = std::from_chars(begin, end, bits, 16);
  return error == std::errc() && stop == end && (bits & 0x1u) != 0;  // IFF_UP
}

WiFiSignalReading read(const std::filesystem::path& sysClassNet) {
  std::unique_ptr<nl_sock, SocketDeleter> sock(nl_socket_alloc());
  if (!sock || genl_connect(sock.get()) < 0) return {};
  const int family = genl_ctrl_resolve(sock.get(), "nl80211");
  if (family < 0) return {};

  std::optional<InterfaceInfo> station;
  dump(sock.get(), family, NL80211_CMD_GET_INTERFACE, std::nullopt, [&](std::span<const std::uint8_t> attributes) {
    const auto info = parseInterface(attributes);
    if (!station && info && info->type == NL80211_IFTYPE_STATION) station = info;
  });
  WiFiSignalProbe::LinkFacts facts;
  if (!station) return WiFiSignalProbe::reading(facts);
  facts.present = true;
  facts.poweredOn = interfaceUp(sysClassNet / station->name);
  if (!facts.poweredOn) return WiFiSignalProbe::reading(facts);
  facts.frequency = station->frequency;
  facts.channelWidth = station->channelWidth;

  std::optional<StationInfo> link;
  dump(sock.get(), family, NL80211_CMD_GET_STATION, station->index, [&](std::span<const std::uint8_t> attributes) {
    if (!link) link = parseStation(attributes);
  });
  if (link) {
    facts.rssi = link->signal;
    facts.transmitRate = link->transmitRate;
    facts.phyMode = link->phyMode;
  }
  dump(sock.get(), family, NL80211_CMD_GET_SURVEY, station->index, [&](std::span<const std::uint8_t> attributes) {
    if (const auto noise = parseSurveyNoise(attributes)) facts.noise = noise;
  });
  if (facts.phyMode == WiFiPhyMode::none && facts.frequency) {
    facts.phyMode = legacyMode(wifiBandOfFrequency(*facts.frequency), facts.transmitRate);
  }
  return WiFiSignalProbe::reading(facts);
}

}  // namespace quorvale::nl80211
