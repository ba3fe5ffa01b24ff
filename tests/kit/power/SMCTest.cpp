#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "QuorvaleKit/power/SMC.h"
#include "tests/kit/power/PowerFixtures.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SMCDecoder, KeyCodesAndTexts) {
  const auto code = SMCDecoder::keyCode("TC0P");
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0x54433050u);
  EXPECT_EQ(SMCDecoder::keyText(*code), "TC0P");
  EXPECT_EQ(SMCDecoder::keyCode("TC0"), std::nullopt);
  EXPECT_EQ(SMCDecoder::keyCode("TC0PX"), std::nullopt);
  EXPECT_EQ(SMCDecoder::keyCode("TC\x7f"
                                "P"),
            std::nullopt);
  EXPECT_EQ(SMCDecoder::keyCode("T\xc3\xa9"), std::nullopt);  // two characters, three bytes
  EXPECT_EQ(SMCDecoder::keyCode("ui8 "), 0x75693820u);
  EXPECT_EQ(SMCDecoder::keyText(0x540A3050u), "T?0P");
}

TEST(SMCDecoder, DecodesEachDataType) {
  struct Case {
    Bytes bytes;
    std::string type;
    std::optional<double> value;
  };
  const std::vector<Case> cases{
      {{0x2D, 0x80}, "sp78", 45.5},
      {{0xFF, 0x00}, "sp78", -1.0},
      {{0x01, 0x90}, "fpe2", 100.0},
      {{0x01, 0x00}, "fp88", 1.0},
      {{0x01, 0x02}, "ui16", 258.0},
      {{0xFF, 0xFE}, "si16", -2.0},
      {{0xF6}, "si8 ", -10.0},
      {{0xF6}, "ui8 ", 246.0},
      {{0x01}, "flag", 1.0},
      {{0x00, 0x01, 0x00, 0x02}, "ui32", 65538.0},
      {{0x00, 0x00, 0x48, 0x42}, "flt ", 50.0},
      {{0x00, 0x00, 0xC0, 0x7F}, "flt ", std::nullopt},  // NaN
      {{0x00, 0x00, 0x80, 0x7F}, "flt ", std::nullopt},  // infinity
      {{0x00, 0x01}, "ui32", std::nullopt},
      {{0x01, 0x00, 0x00}, "fp88", std::nullopt},
      {{0x01, 0x00}, "fpx8", std::nullopt},
      {{0x01, 0x00}, "FP88", std::nullopt},
      {{0x01, 0x00}, "fp87", std::nullopt},
      {{0xFF, 0xE0}, "spA5", -1.0},
      {{0x00, 0x40}, "spA5", 2.0},
      {{0x01, 0x00}, "fp8", std::nullopt},
      {{0x01, 0x00}, "xy88", std::nullopt},
      {{0x01, 0x02}, "ui8 ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SMCDecoder::decode(c.bytes, c.type), c.value) << c.type;
}

TEST(SMCParameterBlock, LaysOutTheFieldsAtTheirOffsets) {
  SMCParameterBlock block;
  block.key = 0x54433050u;
  block.dataSize = 2;
  block.command = SMCParameterBlock::readBytes;
  const auto raw = block.encode();
  ASSERT_EQ(raw.size(), 80u);
  EXPECT_EQ(raw[0], 0x50);  // little-endian key
  EXPECT_EQ(raw[3], 0x54);
  EXPECT_EQ(raw[28], 2);
  EXPECT_EQ(raw[42], 5);
  EXPECT_EQ(std::count(raw.begin(), raw.end(), 0), 80 - 4 - 1 - 1);

  Bytes reply(80, 0);
  reply[28] = 2;
  reply[32] = 0x38;  // "sp78" little-endian
  reply[33] = 0x37;
  reply[34] = 0x70;
  reply[35] = 0x73;
  reply[40] = 0x84;
  reply[48] = 0x2D;
  const auto decoded = SMCParameterBlock::decode(reply);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->dataSize, 2u);
  EXPECT_EQ(SMCDecoder::keyText(decoded->dataType), "sp78");
  EXPECT_EQ(decoded->result, 0x84);
  EXPECT_EQ(decoded->bytes[0], 0x2D);
  EXPECT_EQ(SMCParameterBlock::decode(Bytes(79, 0)), std::nullopt);
}

// A controller that answers from a table of keys, counting what it is asked.
class PretendController final : public SMCTransport {
 public:
  struct Key {
    std::uint32_t size;
    std::string type;
    Bytes value;
  };
  std::map<std::string, Key> keys;
  int infoCalls = 0;
  int byteCalls = 0;
  bool closed = false;
  std::optional<std::size_t> replySize;

  std::optional<Bytes> call(const std::array<std::uint8_t, 80>& request) override {
    const auto block = SMCParameterBlock::decode(Bytes(request.begin(), request.end()));
    Bytes reply(replySize.value_or(80), 0);
    const auto it = keys.find(SMCDecoder::keyText(block->key));
    if (block->command == SMCParameterBlock::readKeyInfo) {
      ++infoCalls;
      if (it == keys.end()) {
        reply[40] = 0x84;  // key not found
        return reply;
      }
      SMCParameterBlock out;
      out.dataSize = it->second.size;
      out.dataType = *SMCDecoder::keyCode(it->second.type);
      const auto raw = out.encode();
      std::copy(raw.begin(), raw.begin() + static_cast<long>(std::min<std::size_t>(reply.size(), 80)), reply.begin());
    } else if (block->command == SMCParameterBlock::readBytes) {
      ++byteCalls;
      if (it == keys.end() || block->dataSize != it->second.size) {
        reply[40] = 0x85;
        return reply;
      }
      std::copy(it->second.value.begin(), it->second.value.end(), reply.begin() + 48);
    }
    return reply;
  }
  void close() override { closed = true; }
};

TEST(SMCReader, ReadsKeysAndCachesTheirInfoIncludingAbsentOnes) {
  auto transport = std::make_unique<PretendController>();
  auto* smc = transport.get();
  smc->keys["TC0P"] = {2, "sp78", {0x2D, 0x80}};
  smc->keys["F0Ac"] = {4, "flt ", {0x00, 0x00, 0x48, 0x42}};
  smc->keys["BIG!"] = {40, "ui8 ", {}};
  auto reader = SMCReader::open(std::move(transport));
  ASSERT_TRUE(reader);

  EXPECT_EQ(reader->value("TC0P"), 45.5);
  EXPECT_EQ(reader->value("TC0P"), 45.5);
  EXPECT_EQ(smc->infoCalls, 1);
  EXPECT_EQ(smc->byteCalls, 2);
  EXPECT_EQ(reader->keyInfo("F0Ac"), (SMCReader::KeyInfo{4, "flt "}));
  EXPECT_EQ(reader->value("F0Ac"), 50.0);

  EXPECT_EQ(reader->value("Tx0Z"), std::nullopt);
  EXPECT_EQ(reader->value("Tx0Z"), std::nullopt);
  EXPECT_EQ(reader->keyInfo("BIG!"), std::nullopt);  // more than 32 bytes
  EXPECT_EQ(smc->infoCalls, 4);
  EXPECT_EQ(reader->value("bad"), std::nullopt);
  EXPECT_EQ(smc->infoCalls, 4);

  const auto raw = reader->readBytes("TC0P");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first, (Bytes{0x2D, 0x80}));
  EXPECT_EQ(raw->second, "sp78");

  reader->close();
  EXPECT_EQ(reader->value("TC0P"), std::nullopt);
  EXPECT_EQ(reader->keyInfo("TC0P"), std::nullopt);
}

TEST(SMCReader, RepliesOfAnotherSizeFail) {
  auto transport = std::make_unique<PretendController>();
  transport->keys["TC0P"] = {2, "sp78", {0x2D, 0x80}};
  transport->replySize = 64;
  auto reader = SMCReader::open(std::move(transport));
  EXPECT_EQ(reader->value("TC0P"), std::nullopt);
}

TEST(AppleSMCHwmon, ReadsTheDriversKeysAndFans) {
  test::TempDir dir;
  const auto hwmon = dir.path() / "class/hwmon";
  EXPECT_FALSE(AppleSMCHwmon::find(hwmon));
  test::writeFixture(hwmon / "hwmon0/name", "coretemp\n");
  test::writeFixture(hwmon / "hwmon0/temp1_input", "50000\n");
  EXPECT_FALSE(AppleSMCHwmon::find(hwmon));
  const auto device = hwmon / "hwmon3/device";
  test::writeFixture(hwmon / "hwmon3/name", "applesmc\n");
  test::writeFixture(device / "temp1_label", "TC0P\n");
  test::writeFixture(device / "temp1_input", "61250\n");
  test::writeFixture(device / "temp2_label", "TB0T\n");
  test::writeFixture(device / "temp2_input", "31000\n");
  test::writeFixture(device / "fan1_input", "2100\n");
  test::writeFixture(device / "fan1_min", "1200\n");
  test::writeFixture(device / "fan1_max", "6200\n");
  test::writeFixture(device / "fan2_input", "0\n");
  auto smc = AppleSMCHwmon::find(hwmon);
  ASSERT_TRUE(smc);
  EXPECT_EQ(smc->value("TC0P"), 61.25);
  EXPECT_EQ(smc->value("TB0T"), 31.0);
  EXPECT_EQ(smc->value("FNum"), 2.0);
  EXPECT_EQ(smc->value("F0Ac"), 2100.0);
  EXPECT_EQ(smc->value("F0Mn"), 1200.0);
  EXPECT_EQ(smc->value("F0Mx"), 6200.0);
  EXPECT_EQ(smc->value("F1Ac"), 0.0);
  EXPECT_EQ(smc->value("F1Mx"), std::nullopt);
  EXPECT_EQ(smc->value("TG0P"), std::nullopt);
  EXPECT_EQ(smc->value("FzAc"), std::nullopt);
}

}  // namespace
}  // namespace quorvale
