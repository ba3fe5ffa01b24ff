#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "QuorvaleKit/devices/WiFiSignal.h"
#include "QuorvaleKit/devices/wifi/Nl80211.h"
#include "QuorvaleKit/power/SysfsText.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using State = WiFiSignalReading::State;

// The attribute bytes of one answer as the kernel would send it, built with libnl's own writer.
std::vector<std::uint8_t> answer(const std::function<void(nl_msg*)>& fill) {
  std::unique_ptr<nl_msg, void (*)(nl_msg*)> msg(nlmsg_alloc(), nlmsg_free);
  genlmsg_put(msg.get(), NL_AUTO_PORT, NL_AUTO_SEQ, 0x1c, 0, 0, NL80211_CMD_NEW_STATION, 0);
  fill(msg.get());
  auto* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg.get())));
  const auto* data = reinterpret_cast<const std::uint8_t*>(genlmsg_attrdata(header, 0));
  return {data, data + genlmsg_attrlen(header, 0)};
}

TEST(Nl80211Test, InterfaceAnswer) {
  const auto bytes = answer([](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    nla_put_string(m, NL80211_ATTR_IFNAME, "wlp4s0");
    nla_put_u32(m, NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
    nla_put_u32(m, NL80211_ATTR_WIPHY_FREQ, 5180);
    nla_put_u32(m, NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_80);
  });
  EXPECT_EQ(nl80211::parseInterface(bytes), (nl80211::InterfaceInfo{3, "wlp4s0", NL80211_IFTYPE_STATION, 5180, 80}));

  const auto idle = answer([](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 4);
    nla_put_u32(m, NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
    nla_put_u32(m, NL80211_ATTR_CHANNEL_WIDTH, NL80211_CHAN_WIDTH_10);
  });
  const auto info = nl80211::parseInterface(idle);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->frequency.has_value());
  EXPECT_FALSE(info->channelWidth.has_value());
  EXPECT_FALSE(nl80211::parseInterface(answer([](nl_msg* m) { nla_put_u32(m, NL80211_ATTR_IFTYPE, 2); })));
  const std::vector<std::uint8_t> garbage{0xff, 0xff, 0x01};
  EXPECT_FALSE(nl80211::parseInterface(garbage).has_value());
  // An index attribute cut to two bytes is refused rather than read past its end.
  const auto cut = answer([](nl_msg* m) {
    const std::uint16_t half = 3;
    nla_put(m, NL80211_ATTR_IFINDEX, sizeof half, &half);
  });
  EXPECT_FALSE(nl80211::parseInterface(cut).has_value());
  // A name without its terminating zero is refused too.
  const auto unterminated = answer([](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 5);
    nla_put(m, NL80211_ATTR_IFNAME, 4, "wlan");
  });
  EXPECT_FALSE(nl80211::parseInterface(unterminated).has_value());
}

std::vector<std::uint8_t> station(int signal, std::optional<std::uint32_t> rate32, std::optional<std::uint16_t> rate16,
                                  int mcsAttribute) {
  return answer([&](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    auto* info = nla_nest_start(m, NL80211_ATTR_STA_INFO);
    nla_put_u8(m, NL80211_STA_INFO_SIGNAL, static_cast<std::uint8_t>(static_cast<std::int8_t>(signal)));
    auto* rate = nla_nest_start(m, NL80211_STA_INFO_TX_BITRATE);
    if (rate32) nla_put_u32(m, NL80211_RATE_INFO_BITRATE32, *rate32);
    if (rate16) nla_put_u16(m, NL80211_RATE_INFO_BITRATE, *rate16);
    if (mcsAttribute) nla_put_u8(m, mcsAttribute, 9);
    nla_nest_end(m, rate);
    nla_nest_end(m, info);
  });
}

TEST(Nl80211Test, StationAnswerGivesSignalRateAndGeneration) {
  struct Case {
    int attribute;
    WiFiPhyMode mode;
  };
  for (const Case& c :
       {Case{NL80211_RATE_INFO_EHT_MCS, WiFiPhyMode::be}, Case{NL80211_RATE_INFO_HE_MCS, WiFiPhyMode::ax},
        Case{NL80211_RATE_INFO_VHT_MCS, WiFiPhyMode::ac}, Case{NL80211_RATE_INFO_MCS, WiFiPhyMode::n},
        Case{0, WiFiPhyMode::none}}) {
    const auto info = nl80211::parseStation(station(-58, 8667, 8667, c.attribute));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->signal, -58);
    EXPECT_DOUBLE_EQ(*info->transmitRate, 866.7);
    EXPECT_EQ(info->phyMode, c.mode) << c.attribute;
  }
  // The older 16-bit rate alone.
  EXPECT_DOUBLE_EQ(*nl80211::parseStation(station(-70, std::nullopt, 540, 0))->transmitRate, 54.0);
  EXPECT_FALSE(nl80211::parseStation(answer([](nl_msg* m) { nla_put_u32(m, NL80211_ATTR_IFINDEX, 3); })));
}

TEST(Nl80211Test, SurveyNoiseOnlyForTheChannelInUse) {
  auto survey = [](bool inUse, int noise) {
    return answer([&](nl_msg* m) {
      auto* info = nla_nest_start(m, NL80211_ATTR_SURVEY_INFO);
      nla_put_u32(m, NL80211_SURVEY_INFO_FREQUENCY, 5180);
      nla_put_u8(m, NL80211_SURVEY_INFO_NOISE, static_cast<std::uint8_t>(static_cast<std::int8_t>(noise)));
      if (inUse) nla_put_flag(m, NL80211_SURVEY_INFO_IN_USE);
      nla_nest_end(m, info);
    });
  };
  EXPECT_EQ(nl80211::parseSurveyNoise(survey(true, -92)), -92);
  EXPECT_FALSE(nl80211::parseSurveyNoise(survey(false, -95)).has_value());
}

TEST(WiFiSignalTest, ReadingFromLinkFacts) {
  WiFiSignalProbe::LinkFacts facts;
  EXPECT_EQ(WiFiSignalProbe::reading(facts).state, State::none);
  facts.present = true;
  EXPECT_EQ(WiFiSignalProbe::reading(facts).state, State::off);
  facts.poweredOn = true;
  facts.rssi = 0;
  facts.frequency = 5180;
  WiFiSignalReading notJoined;
  notJoined.state = State::notConnected;
  EXPECT_EQ(WiFiSignalProbe::reading(facts), notJoined);
  facts.rssi = -60;
  facts.frequency.reset();
  EXPECT_EQ(WiFiSignalProbe::reading(facts).state, State::notConnected);
  facts.frequency = 6115;
  facts.noise = 0;
  facts.transmitRate = 0;
  facts.channelWidth = 160;
  facts.phyMode = WiFiPhyMode::ax;
  const auto r = WiFiSignalProbe::reading(facts);
  EXPECT_EQ(r.state, State::connected);
  EXPECT_EQ(r.rssi, -60);
  EXPECT_FALSE(r.noise.has_value());
  EXPECT_FALSE(r.transmitRate.has_value());
  EXPECT_EQ(r.band, WiFiBand::ghz6);
  EXPECT_EQ(r.channelWidth, 160);
  EXPECT_EQ(r.standard, "Wi-Fi 6E");
}

TEST(WiFiSignalTest, BandsStandardsAndLegacyModes) {
  EXPECT_EQ(wifiBandOfFrequency(2412), WiFiBand::ghz2);
  EXPECT_EQ(wifiBandOfFrequency(5745), WiFiBand::ghz5);
  EXPECT_EQ(wifiBandOfFrequency(5955), WiFiBand::ghz6);
  EXPECT_FALSE(wifiBandOfFrequency(60480).has_value());
  EXPECT_EQ(rawValue(WiFiBand::ghz2), "2.4 GHz");
  EXPECT_EQ(wifiBandFromRaw("5 GHz"), WiFiBand::ghz5);
  EXPECT_FALSE(wifiBandFromRaw("5GHz").has_value());
  EXPECT_EQ(WiFiSignalReading::stateFromRaw("notConnected"), State::notConnected);
  EXPECT_EQ(WiFiSignalProbe::standard(WiFiPhyMode::ax, WiFiBand::ghz5), "Wi-Fi 6");
  EXPECT_EQ(WiFiSignalProbe::standard(WiFiPhyMode::ax, std::nullopt), "Wi-Fi 6");
  EXPECT_EQ(WiFiSignalProbe::standard(WiFiPhyMode::n, WiFiBand::ghz2), "Wi-Fi 4");
  EXPECT_FALSE(WiFiSignalProbe::standard(WiFiPhyMode::none, WiFiBand::ghz2).has_value());
  EXPECT_EQ(nl80211::legacyMode(WiFiBand::ghz2, 11.0), WiFiPhyMode::b);
  EXPECT_EQ(nl80211::legacyMode(WiFiBand::ghz2, 54.0), WiFiPhyMode::g);
  EXPECT_EQ(nl80211::legacyMode(WiFiBand::ghz5, 54.0), WiFiPhyMode::a);
}

TEST(WiFiSignalTextTest, BarsQualityAndTexts) {
  struct Case {
    int rssi;
    int bars;
    std::string quality;
  };
  for (const Case& c : {Case{-55, 4, "Excellent"}, Case{-56, 3, "Good"}, Case{-65, 3, "Good"}, Case{-66, 2, "Fair"},
                        Case{-75, 2, "Fair"}, Case{-76, 1, "Weak"}}) {
    EXPECT_EQ(WiFiSignalText::bars(c.rssi), c.bars) << c.rssi;
    EXPECT_EQ(WiFiSignalText::quality(c.rssi), c.quality) << c.rssi;
    EXPECT_EQ(WiFiSignalText::isWeak(c.rssi), c.bars == 1) << c.rssi;
  }
  EXPECT_EQ(WiFiSignalText::rssi(-60, "en_US"), "-60 dBm");
  EXPECT_EQ(WiFiSignalText::signalToNoise(-60, -92, "en_US"), "32 dB");
  EXPECT_EQ(WiFiSignalText::signalToNoise(-90, -80, "en_US"), "0 dB");
  EXPECT_EQ(WiFiSignalText::rate(866.7, "en_US"), "867 Mbps");
  EXPECT_EQ(WiFiSignalText::rate(1200, "en_US"), "1.2 Gbps");
  EXPECT_EQ(WiFiSignalText::rate(1000, "en_US"), "1 Gbps");
  EXPECT_EQ(WiFiSignalText::rate(2401.9, "de_DE"), "2,4 Gbps");
}

TEST(Nl80211Test, TheLinkFlagsAreNeverWaitedOnNorReadBeyondTheirCap) {
  test::TempDir dir;
  const auto link = dir / "wlp4s0";
  test::expectOutsideFilesRefused({{"a link's flags", link / "flags", [&] { return nl80211::interfaceUp(link); },
                                    "0x1003\n", sysfs::kLargestText}});
  std::ofstream(link / "flags") << "0x1002\n";
  EXPECT_FALSE(nl80211::interfaceUp(link));
}

TEST(WiFiSignalTest, TheRealReaderAnswersWithoutFailing) {
  // Whatever this machine has (often no Wi-Fi at all), a reading comes back and keeps its rules.
  const auto reading = nl80211::read();
  if (reading.state != State::connected) {
    EXPECT_FALSE(reading.rssi.has_value());
    EXPECT_FALSE(reading.band.has_value());
  } else {
    EXPECT_LT(*reading.rssi, 0);
  }
}

}  // namespace
}  // namespace quorvale
