#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <unordered_set>

#include "QuorvaleKit/clocks/WorldCities.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {
namespace {

std::vector<std::string> ids(const std::vector<WorldCity>& cities) {
  std::vector<std::string> out;
  for (const auto& c : cities) out.push_back(c.id());
  return out;
}

TEST(WorldCities, TheTable) {
  const auto& all = WorldCities::all();
  ASSERT_EQ(all.size(), 414u);
  std::set<std::string> countries, zones, idSet;
  int south = 0;
  for (const auto& c : all) {
    countries.insert(c.country);
    zones.insert(c.zone);
    idSet.insert(c.id());
    south += c.isSouthernHemisphere();
    EXPECT_TRUE(CivilCalendar::gregorian(c.zone)) << c.zone;
    EXPECT_LE(std::abs(c.latitude), 90) << c.id();
    EXPECT_LE(std::abs(c.longitude), 180) << c.id();
  }
  EXPECT_EQ(countries.size(), 169u);
  EXPECT_EQ(zones.size(), 218u);
  EXPECT_EQ(idSet.size(), 414u);
  EXPECT_EQ(south, 78);
  const auto byLatitude =
      std::minmax_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.latitude < b.latitude; });
  EXPECT_EQ(byLatitude.first->id(), "Ushuaia, Argentina");
  EXPECT_EQ(byLatitude.second->id(), "Longyearbyen, Norway");
  const auto byLongitude =
      std::minmax_element(all.begin(), all.end(), [](auto& a, auto& b) { return a.longitude < b.longitude; });
  EXPECT_EQ(byLongitude.first->id(), "Apia, Samoa");
  EXPECT_EQ(byLongitude.second->id(), "Suva, Fiji");
}

TEST(WorldCities, SortedByNameStably) {
  const auto& all = WorldCities::all();
  EXPECT_EQ(all.front().name, "Aarhus");
  EXPECT_EQ(all.back().name, "Zurich");
  for (std::size_t i = 1; i < all.size(); ++i) {
    std::string a = all[i - 1].name, b = all[i].name;
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    // Plain ASCII neighbours must already be in byte order once case is ignored.
    if (std::all_of(a.begin(), a.end(), [](char ch) { return ch > 0; }) &&
        std::all_of(b.begin(), b.end(), [](char ch) { return ch > 0; })) {
      EXPECT_LE(a, b) << i;
    }
  }
  const auto v = WorldCities::search("victoria");
  EXPECT_EQ(ids(v), (std::vector<std::string>{"Victoria, Canada", "Victoria, Seychelles"}));
}

TEST(WorldCities, TellingRows) {
  struct Case {
    const char* id;
    double latitude, longitude;
    const char* zone;
    bool south;
  } cases[] = {
      {"London, United Kingdom", 51.507, -0.128, "Europe/London", false},
      {"Quito, Ecuador", -0.18, -78.468, "America/Guayaquil", true},
      {"Kampala, Uganda", 0.348, 32.582, "Africa/Kampala", false},
      {"Honolulu, United States", 21.307, -157.858, "Pacific/Honolulu", false},
      {"Nicosia, Cyprus", 35.185, 33.382, "Asia/Nicosia", false},
      {"Xi\u2019an, China", 34.342, 108.940, "Asia/Shanghai", false},
      {"St. John\u2019s, Canada", 47.562, -52.713, "America/St_Johns", false},
      {"Abidjan, C\u00f4te d\u2019Ivoire", 5.360, -4.008, "Africa/Abidjan", false},
  };
  for (const auto& c : cases) {
    const auto city = WorldCities::city(c.id);
    ASSERT_TRUE(city) << c.id;
    EXPECT_EQ(city->latitude, c.latitude);
    EXPECT_EQ(city->longitude, c.longitude);
    EXPECT_EQ(city->zone, c.zone);
    EXPECT_EQ(city->isSouthernHemisphere(), c.south);
    EXPECT_EQ(city->timeZoneId(), c.zone);
  }
}

TEST(WorldCities, LookupByIdentifier) {
  EXPECT_EQ(WorldCities::city("Victoria, Seychelles")->zone, "Indian/Mahe");
  EXPECT_FALSE(WorldCities::city("Victoria"));
  EXPECT_FALSE(WorldCities::city("london, united kingdom"));
  EXPECT_FALSE(WorldCities::city("London,United Kingdom"));
  // A decomposed ü is the same identifier.
  EXPECT_TRUE(WorldCities::city("Du\u0308sseldorf, Germany"));
}

TEST(WorldCities, Search) {
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"  PARIS \n", {"Paris, France"}},
      {"dusseldorf", {"Düsseldorf, Germany"}},
      {"DÜSSELDORF", {"Düsseldorf, Germany"}},
      {"izmir", {"İzmir, Türkiye"}},
      {"france",
       {"Bordeaux, France", "Lyon, France", "Marseille, France", "Nice, France", "Paris, France", "Toulouse, France"}},
      {"new",
       {"New Orleans, United States", "New York, United States", "Auckland, New Zealand", "Christchurch, New Zealand",
        "Nouméa, New Caledonia", "Port Moresby, Papua New Guinea", "Queenstown, New Zealand",
        "Wellington, New Zealand"}},
      {"paris, fr", {"Paris, France"}},
      {"london, united kingdom", {"London, United Kingdom"}},
      {"xi'an", {}},
      {"zzzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(WorldCities::search(c.query)), c.ids) << c.query;

  const auto san = WorldCities::search("san");
  ASSERT_EQ(san.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(san[i].name.starts_with("San")) << san[i].name;
  EXPECT_EQ(san[0].name, "San Antonio");
  EXPECT_EQ(san[9].name, "Santo Domingo");
  EXPECT_EQ(san[10].name, "Busan");

  const auto xi = WorldCities::search("xi");
  ASSERT_EQ(xi.size(), 8u);
  EXPECT_EQ(xi[0].name, "Xi\u2019an");
  for (std::size_t i = 1; i < xi.size(); ++i) EXPECT_EQ(xi[i].country, "Mexico");

  EXPECT_EQ(WorldCities::search(" \n\t "), WorldCities::all());
  EXPECT_EQ(WorldCities::search(""), WorldCities::all());
}

TEST(WorldCity, JsonFormAndHash) {
  const WorldCity quito = *WorldCities::city("Quito, Ecuador");
  const nlohmann::json j = quito;
  EXPECT_EQ(
      j,
      nlohmann::json::parse(
          R"({"name":"Quito","country":"Ecuador","latitude":-0.18,"longitude":-78.468,"zone":"America/Guayaquil"})"));
  EXPECT_EQ(j.get<WorldCity>(), quito);
  auto extra = j;
  extra["population"] = 3;
  EXPECT_EQ(extra.get<WorldCity>(), quito);
  for (const char* key : {"name", "country", "latitude", "longitude", "zone"}) {
    auto missing = j;
    missing.erase(key);
    EXPECT_THROW(missing.get<WorldCity>(), nlohmann::json::exception) << key;
  }
  auto wrong = j;
  wrong["latitude"] = "-0.18";
  EXPECT_THROW(wrong.get<WorldCity>(), nlohmann::json::exception);

  const WorldCity plusZero{"Null Island", "Nowhere", 0.0, 0.0, "UTC"};
  const WorldCity minusZero{"Null Island", "Nowhere", -0.0, -0.0, "UTC"};
  EXPECT_EQ(plusZero, minusZero);
  EXPECT_EQ(std::hash<WorldCity>{}(plusZero), std::hash<WorldCity>{}(minusZero));
  std::unordered_set<WorldCity> set(WorldCities::all().begin(), WorldCities::all().end());
  EXPECT_EQ(set.size(), 414u);
}

TEST(WorldCity, UnknownZoneFallsBackToTheSystemZone) {
  const WorldCity odd{"Nowhere", "Nowhere", 1, 1, "Mars/Olympus_Mons"};
  EXPECT_NE(odd.timeZoneId(), "Mars/Olympus_Mons");
  EXPECT_TRUE(CivilCalendar::gregorian(odd.timeZoneId()));
}

// A city whose zone the database lacks takes the system's, which a calendar reader's thread may be
// looking up at the same moment: the lookups take turns (the thread sanitizer sees it otherwise).
TEST(WorldCities, TheSystemZoneIsLookedUpSafelyBesideOtherThreads) {
  const WorldCity odd{"Nowhere", "Nowhere", 0, 0, "Nowhere/Nowhere"};
  const std::string expected = odd.timeZoneId();
  std::string fromCity, fromCalendar;
  std::thread city([&] {
    for (int round = 0; round < 50; ++round) fromCity = odd.timeZoneId();
  });
  std::thread calendar([&] {
    for (int round = 0; round < 50; ++round) fromCalendar = DayStamp::calendar().timeZoneId();
  });
  city.join();
  calendar.join();
  EXPECT_EQ(fromCity, expected);
  EXPECT_FALSE(fromCalendar.empty());
}

}  // namespace
}  // namespace quorvale
