#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "QuorvaleKit/content/ClipboardPins.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

Uuid idOf(int n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

TEST(ClipboardPins, StableId) {
  EXPECT_EQ(PinRecord::stableID("abc").string(), "BA7816BF-8F01-5FEA-8141-40DE5DAE2223");
  // A date of these years is written in full with a point, never in exponent form.
  const auto dated = json{{"kind", "text"}, {"text", "t"}, {"date", 800000000}}.get<PinRecord>();
  EXPECT_EQ(dated.id, PinRecord::stableID(std::string("text\0t\0\0\0800000000.0", 20)));
  const auto fraction = json{{"kind", "text"}, {"text", "t"}, {"date", 0.25}}.get<PinRecord>();
  EXPECT_EQ(fraction.id, PinRecord::stableID(std::string("text\0t\0\0\0000.25", 13)));
}

TEST(ClipboardPins, DocumentReading) {
  struct Case {
    const char* name;
    json stored;
    std::int64_t version;
    std::size_t pins;
    json written;  // the value written back
  };
  const json unknownTree{{"list", {1, nullptr}}, {"flag", true}};
  const std::vector<Case> cases{
      {"empty", json::object(), 1, 0, json{{"pins", json::array()}, {"version", 1}}},
      {"version 0", json{{"version", 0}}, 1, 0, json{{"pins", json::array()}, {"version", 1}}},
      {"version -5", json{{"version", -5}}, 1, 0, json{{"pins", json::array()}, {"version", 1}}},
      {"version 1.5", json{{"version", 1.5}}, 1, 0, json{{"pins", json::array()}, {"version", 1}}},
      {"version as text", json{{"version", "2"}}, 1, 0, json{{"pins", json::array()}, {"version", 1}}},
      {"version 7 stays", json{{"version", 7}}, 7, 0, json{{"pins", json::array()}, {"version", 7}}},
      {"unknown keys kept", json{{"future", unknownTree}, {"nothing", nullptr}, {"pins", "x"}}, 1, 0,
       json{{"future", unknownTree}, {"nothing", nullptr}, {"pins", json::array()}, {"version", 1}}},
      {"non-object pins dropped", json{{"pins", {"a", 1, nullptr, json::array(), json::object()}}}, 1, 1, json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = c.stored.get<ClipboardPins>();
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(read.pins.size(), c.pins);
    if (!c.written.is_null()) {
      EXPECT_EQ(json(read), c.written);
    }
    EXPECT_EQ(json(read).get<ClipboardPins>(), read);
  }
  EXPECT_ANY_THROW((void)json::array().get<ClipboardPins>());
  // Integers among the kept values are written back as the same number.
  const auto kept = json{{"n", 12345678901234}}.get<ClipboardPins>();
  EXPECT_EQ(*CanonicalJson::write(json(kept)["n"]), "12345678901234");
}

TEST(ClipboardPins, PinReading) {
  struct Case {
    const char* name;
    json pin;
    std::string kind;
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> paths;
    TimePoint date;
  };
  const std::string longLink = "https://example.org/" + std::string(2040, 'a');
  const std::vector<Case> cases{
      {"empty object", json::object(), "", std::nullopt, std::nullopt, kDistantPast},
      {"link inferred, spaces kept", json{{"text", "  https://example.org/a  "}}, "link", "  https://example.org/a  ",
       std::nullopt, kDistantPast},
      {"too long for a link", json{{"text", longLink}}, "text", longLink, std::nullopt, kDistantPast},
      {"inner space", json{{"text", "https://example.org/a b"}}, "text", "https://example.org/a b", std::nullopt,
       kDistantPast},
      {"other scheme", json{{"text", "ftp://example.org/"}}, "text", "ftp://example.org/", std::nullopt, kDistantPast},
      {"mail address", json{{"text", "mailto:a@example.org"}}, "text", "mailto:a@example.org", std::nullopt,
       kDistantPast},
      {"no host", json{{"text", "https:///path"}}, "text", "https:///path", std::nullopt, kDistantPast},
      {"image wins over paths", json{{"imageType", "public.png"}, {"paths", {"/a"}}}, "image", std::nullopt,
       std::vector<std::string>{"/a"}, kDistantPast},
      {"paths", json{{"paths", {"/a", "/b"}}}, "files", std::nullopt, std::vector<std::string>{"/a", "/b"},
       kDistantPast},
      {"paths with a number", json{{"paths", {"/a", 3}}, {"text", "t"}}, "text", "t", std::nullopt, kDistantPast},
      {"unknown kind kept", json{{"kind", "sticker"}, {"text", "x"}}, "sticker", "x", std::nullopt, kDistantPast},
      {"empty kind kept", json{{"kind", ""}, {"text", "x"}}, "", "x", std::nullopt, kDistantPast},
      {"null text", json{{"kind", "text"}, {"text", nullptr}}, "text", std::nullopt, std::nullopt, kDistantPast},
      {"numeric date", json{{"kind", "text"}, {"date", 12.5}}, "text", std::nullopt, std::nullopt, 12.5},
      {"ISO date", json{{"kind", "text"}, {"date", "2001-01-01T00:01:00Z"}}, "text", std::nullopt, std::nullopt, 60},
      {"ISO date with offset", json{{"kind", "text"}, {"date", "2001-01-01T01:00:00+01:00"}}, "text", std::nullopt,
       std::nullopt, 0},
      {"ISO date with fraction", json{{"kind", "text"}, {"date", "2001-01-01T00:01:00.5Z"}}, "text", std::nullopt,
       std::nullopt, kDistantPast},
      {"not a date", json{{"kind", "text"}, {"date", "2001-02-30T00:00:00Z"}}, "text", std::nullopt, std::nullopt,
       kDistantPast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.pin.get<PinRecord>();
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.paths, c.paths);
    EXPECT_EQ(r.date, c.date);
    // Reading what was written gives the same record, the derived id included.
    EXPECT_EQ(json(r).get<PinRecord>(), r);
    EXPECT_EQ(c.pin.get<PinRecord>().id, r.id);
  }
}

TEST(ClipboardPins, PinIdsAndKeptKeys) {
  const auto empty = json::object().get<PinRecord>();
  EXPECT_EQ(empty.id, PinRecord::stableID(std::string("\0\0\0\0-63114076800.0", 18)));
  const auto lower = json{{"id", "ba7816bf-8f01-5fea-8141-40de5dae2223"}, {"kind", "text"}}.get<PinRecord>();
  EXPECT_EQ(json(lower)["id"], "BA7816BF-8F01-5FEA-8141-40DE5DAE2223");
  const auto derived =
      json{{"id", "nope"}, {"kind", "files"}, {"paths", {"/a", "/b"}}, {"date", 3}, {"appID", "x"}}.get<PinRecord>();
  EXPECT_EQ(derived.id, PinRecord::stableID(std::string("files\0\0/a\n/b\0\0003.0", 17)));

  const json stored{
      {"id", idOf(1).string()}, {"kind", "image"}, {"imageType", "public.png"}, {"width", 10},
      {"height", 20.5},         {"date", 5},       {"text", nullptr},           {"extra", {{"deep", {nullptr, 1.5}}}},
      {"gone", nullptr}};
  const auto r = stored.get<PinRecord>();
  const json written = r;
  EXPECT_EQ(written, (json{{"id", idOf(1).string()},
                           {"kind", "image"},
                           {"imageType", "public.png"},
                           {"width", 10.0},
                           {"height", 20.5},
                           {"date", 5.0},
                           {"extra", {{"deep", {nullptr, 1.5}}}},
                           {"gone", nullptr}}));
  auto changed = r;
  changed.unknown["extra"] = 2;
  EXPECT_NE(changed, r);
  // A width that is no number cannot be stored.
  auto bad = r;
  bad.width = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(CanonicalJson::write(json(bad)));
}

TEST(ClipboardPins, SamePins) {
  const auto text = [](int id, std::optional<std::string> t) {
    auto r = PinRecord::makeText(t.value_or(""), idOf(id), {}, {}, 0);
    r.text = t;
    return r;
  };
  auto link = PinRecord::makeLink("same", idOf(2), {}, {}, 0);
  auto capital = text(3, "same");
  capital.kind = "Text";
  auto capitalB = capital;
  capitalB.id = idOf(4);
  struct Case {
    const char* name;
    PinRecord a, b;
    bool same;
  };
  const std::vector<Case> cases{
      {"equal ids, other kinds", text(1, "x"), PinRecord::makeFiles({}, idOf(1), {}, {}, 0), true},
      {"equal texts", text(1, "same"), text(9, "same"), true},
      {"text and link", text(1, "same"), link, false},
      {"both without text", text(1, std::nullopt), text(9, std::nullopt), false},
      {"paths in another order", PinRecord::makeFiles({"/a", "/b"}, idOf(1), {}, {}, 0),
       PinRecord::makeFiles({"/b", "/a"}, idOf(2), {}, {}, 0), false},
      {"empty path lists", PinRecord::makeFiles({}, idOf(1), {}, {}, 0), PinRecord::makeFiles({}, idOf(2), {}, {}, 0),
       true},
      {"images by id only", PinRecord::makeImage("public.png", 1, 1, idOf(1), {}, {}, 0),
       PinRecord::makeImage("public.png", 1, 1, idOf(2), {}, {}, 0), false},
      {"unknown kinds by id only", capital, capitalB, false},
      {"composed and decomposed text", text(1, "caf\u00E9"), text(2, "cafe\u0301"), true},
      {"accents differ", text(1, "caf\u00E9"), text(2, "cafe"), false},
      {"composed and decomposed link", PinRecord::makeLink("https://x.org/\u00E9", idOf(1), {}, {}, 0),
       PinRecord::makeLink("https://x.org/e\u0301", idOf(2), {}, {}, 0), true},
      {"composed and decomposed paths", PinRecord::makeFiles({"/a", "/r\u00E9sum\u00E9"}, idOf(1), {}, {}, 0),
       PinRecord::makeFiles({"/a", "/re\u0301sume\u0301"}, idOf(2), {}, {}, 0), true},
      {"one path more", PinRecord::makeFiles({"/a"}, idOf(1), {}, {}, 0),
       PinRecord::makeFiles({"/a", "/b"}, idOf(2), {}, {}, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.isSame(c.b), c.same) << c.name;
}

TEST(ClipboardPins, PinningKeepsThirty) {
  ClipboardPins doc;
  for (int i = 0; i < 30; ++i)
    EXPECT_TRUE(doc.pin(PinRecord::makeText(fmt::format("t{}", i), idOf(i), {}, {}, 0)).empty());
  ASSERT_EQ(doc.pins.size(), 30u);
  EXPECT_EQ(doc.pins.front().text, "t29");
  const auto fell = doc.pin(PinRecord::makeText("new", idOf(100), {}, {}, 0));
  ASSERT_EQ(fell.size(), 1u);
  EXPECT_EQ(fell[0].text, "t0");
  EXPECT_EQ(doc.pins.size(), 30u);
  // The same text pinned again moves to the front; nothing falls off.
  EXPECT_TRUE(doc.pin(PinRecord::makeText("t5", idOf(101), {}, {}, 0)).empty());
  EXPECT_EQ(doc.pins.front().id, idOf(101));
  EXPECT_EQ(doc.pins.size(), 30u);
  // So does the same text spelled decomposed.
  EXPECT_EQ(doc.pin(PinRecord::makeText("\u00E9", idOf(102), {}, {}, 0)).size(), 1u);
  EXPECT_TRUE(doc.pin(PinRecord::makeText("e\u0301", idOf(103), {}, {}, 0)).empty());
  EXPECT_EQ(doc.pins.front().id, idOf(103));
  EXPECT_EQ(std::count_if(doc.pins.begin(), doc.pins.end(), [](const PinRecord& p) { return p.id == idOf(102); }), 0);
  EXPECT_EQ(doc.pins.size(), 30u);

  EXPECT_FALSE(doc.unpin(idOf(250)));
  EXPECT_EQ(doc.unpin(idOf(101))->text, "t5");
  EXPECT_EQ(doc.pins.size(), 29u);
  EXPECT_EQ(doc.unpinAll().size(), 29u);
  EXPECT_TRUE(doc.pins.empty());
}

TEST(ClipboardPins, ImageFiles) {
  test::DocumentsFolder folder;
  const std::vector<std::pair<std::optional<std::string>, std::string>> extensions{
      {std::nullopt, "png"},   {"public.jpeg", "jpg"},  {"com.compuserve.gif", "data"},
      {"public.tiff", "tiff"}, {"public.heic", "heic"}, {"Apple PNG pasteboard type", "png"}};
  for (const auto& [type, ext] : extensions) {
    auto r = PinRecord::makeImage("x", 1, 1, idOf(1), {}, {}, 0);
    r.imageType = type;
    EXPECT_EQ(ClipboardPins::imageURL(r), ClipboardPins::imagesFolder() / (idOf(1).string() + "." + ext));
  }
  EXPECT_FALSE(ClipboardPins::imageURL(PinRecord::makeText("x", idOf(1), {}, {}, 0)));

  const auto image = PinRecord::makeImage("public.png", 1, 1, idOf(7), {}, {}, 0);
  const fs::path file = *ClipboardPins::imageURL(image);
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  ASSERT_TRUE(ClipboardPins::writeImage(bytes, file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ClipboardPins::removeImages(std::vector<PinRecord>{PinRecord::makeText("x", idOf(7), {}, {}, 0)});
  EXPECT_TRUE(fs::exists(file));  // a text pin of the same id names no image
  ClipboardPins::removeImages(std::vector<PinRecord>{image});
  EXPECT_FALSE(fs::exists(file));
}

void touch(const fs::path& p, TimePoint modified) {
  std::ofstream(p) << "x";
  const double unix = toUnixSeconds(modified);
  timeval times[2] = {{static_cast<time_t>(unix), 0}, {static_cast<time_t>(unix), 0}};
  ::utimes(p.c_str(), times);
}

TEST(ClipboardPins, PruningLeavesWantedAndYoungFiles) {
  test::DocumentsFolder folder;
  const fs::path images = ClipboardPins::imagesFolder();
  const TimePoint now = 800000000;
  touch(images / (idOf(1).string() + ".png"), now - 1000);  // kept: an image pin names it
  touch(images / (idOf(1).string() + ".jpg"), now - 1000);  // kept: same id, any extension
  touch(images / (idOf(2).string() + ".png"), now - 1000);  // a text pin does not protect it
  touch(images / (idOf(3).string() + ".png"), now - 100);   // exactly as old as the age: stays
  touch(images / (idOf(4).string() + ".data"), now - 101);  // older: goes
  touch(images / "notes.txt", now - 1000);                  // not an id: stays
  const std::vector<PinRecord> keeping{PinRecord::makeImage("public.png", 1, 1, idOf(1), {}, {}, 0),
                                       PinRecord::makeText("x", idOf(2), {}, {}, 0)};
  ClipboardPins::pruneImages(keeping, now, 100);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(images)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{idOf(1).string() + ".png", idOf(1).string() + ".jpg",
                                         idOf(3).string() + ".png", "notes.txt"}));
}

// The images folder linked elsewhere: nothing is written, removed or pruned through it.
TEST(ClipboardPins, ALinkedImagesFolderIsNotFollowed) {
  test::DocumentsFolder folder;
  const fs::path outside = folder / "outside";
  fs::create_directories(outside);
  const fs::path victim = outside / (idOf(9).string() + ".png");
  touch(victim, 0);
  const fs::path images = SharedDocuments::folder() / ClipboardPins::imagesFolderName;
  fs::create_directory_symlink(outside, images);
  const auto image = PinRecord::makeImage("public.png", 1, 1, idOf(9), {}, {}, 0);
  ClipboardPins::pruneImages({}, 1e9, 1);
  ClipboardPins::removeImages(std::vector<PinRecord>{image});
  EXPECT_TRUE(fs::exists(victim));
  const std::vector<std::uint8_t> bytes{1};
  EXPECT_FALSE(ClipboardPins::writeImage(bytes, *ClipboardPins::imageURL(image)));
  EXPECT_EQ(test::readFileText(victim), "x");
}

// Two processes pin at the same time; every pin arrives and unknown keys of another version survive.
TEST(ClipboardPins, TwoWritersThroughTheStore) {
  test::DocumentsFolder folder;
  {
    SharedDocument<ClipboardPins> doc(ClipboardPins::documentName, ClipboardPins{}, nullptr);
    doc.update([](ClipboardPins& p) { p.unknown["fromNewer"] = json{{"a", {1, nullptr}}}; });
  }
  ASSERT_TRUE(test::updateFromProcesses<ClipboardPins>(
      ClipboardPins::documentName, ClipboardPins{}, 2, 12, [](ClipboardPins& p, int proc, int i) {
        p.pin(PinRecord::makeText(fmt::format("p{} i{}", proc, i), Uuid::random(), {}, {}, i));
      }));
  SharedDocument<ClipboardPins> doc(ClipboardPins::documentName, ClipboardPins{}, nullptr);
  EXPECT_EQ(doc.revision(), 25);
  EXPECT_EQ(doc.value().pins.size(), 24u);
  EXPECT_EQ(doc.value().unknown.at("fromNewer"), (json{{"a", {1, nullptr}}}));
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

std::string dockBytes(const std::vector<std::vector<std::string>>& widgets) {
  json list = json::array();
  for (const auto& pinned : widgets)
    list.push_back({{"kind", "clipboard"}, {"options", {{"pinned", json(pinned).dump()}}}});
  return list.dump();
}

TEST(ClipboardPinsImport, DockPins) {
  json widgets = json::parse(dockBytes({{"one", "", " ", "https://example.org/x", "one"}, {"two", "one"}}));
  widgets.push_back({{"kind", "Clipboard"}, {"options", {{"pinned", "[\"other kind\"]"}}}});
  widgets.push_back({{"kind", "clipboard"}, {"options", {{"pinned", "not json"}}}});
  widgets.push_back({{"kind", "clipboard"}, {"options", {{"pinned", json::array({"not a string"})}}}});
  widgets.push_back("stray");
  const auto pins = ClipboardPins::dockPins(widgets.dump(), 1000);
  ASSERT_EQ(pins.size(), 4u);
  EXPECT_EQ(pins[0].text, "one");
  EXPECT_EQ(pins[0].kind, "text");
  EXPECT_EQ(pins[0].id, PinRecord::stableID(std::string("dock-pin\0one", 12)));
  EXPECT_EQ(pins[0].date, 1000);
  EXPECT_EQ(pins[1].text, " ");
  EXPECT_EQ(pins[2].kind, "link");
  EXPECT_EQ(pins[2].date, 998);
  EXPECT_EQ(pins[3].text, "two");
  EXPECT_TRUE(ClipboardPins::dockPins("{}", 1).empty());
}

struct IslandRig {
  test::DocumentsFolder documents;
  fs::path island = documents / "island";
  IslandRig() { fs::create_directories(island / ClipboardPins::imagesFolderName); }
  void write(const json& pins) { std::ofstream(island / "Pins.json") << pins.dump(); }
  fs::path image(int id, const char* ext) {
    return island / ClipboardPins::imagesFolderName / (idOf(id).string() + "." + ext);
  }
};

TEST(ClipboardPinsImport, MergingBothSources) {
  IslandRig rig;
  rig.write(json{{"version", 3},
                 {"pins",
                  {{{"id", idOf(1).string()}, {"kind", "text"}, {"text", "one"}, {"date", 2999.5}, {"keep", {1, 2}}},
                   {{"id", idOf(2).string()}, {"kind", "image"}, {"imageType", "public.jpeg"}, {"date", 1500}},
                   {{"id", idOf(3).string()}, {"kind", "image"}, {"date", 1400}},
                   {{"id", idOf(4).string()}, {"kind", "image"}, {"date", 1300}}}}});
  std::ofstream(rig.image(2, "jpg")) << "jpeg bytes";
  fs::create_symlink("/etc/hostname", rig.image(3, "png"));  // a link is not the island's own picture
  // The dock pins "one" (the same text, older) and "two" (newest of all).
  const auto imported = ClipboardPins::importLegacy(dockBytes({{"two", "one"}}), rig.island, 3000);
  ASSERT_TRUE(imported);
  std::vector<std::string> order;
  for (const auto& p : imported->pins) order.push_back(p.text.value_or(p.kind));
  EXPECT_EQ(order, (std::vector<std::string>{"two", "one", "image"}));
  EXPECT_EQ(imported->version, 1);
  EXPECT_TRUE(imported->unknown.empty());
  EXPECT_EQ(imported->pins[1].id, idOf(1));
  EXPECT_EQ(imported->pins[1].unknown.at("keep"), json({1, 2}));
  EXPECT_EQ(test::readFileText(ClipboardPins::imageURL(idOf(2), "public.jpeg")), "jpeg bytes");
  EXPECT_FALSE(fs::exists(ClipboardPins::imageURL(idOf(3), "public.png")));

  EXPECT_FALSE(ClipboardPins::importLegacy(std::nullopt, std::nullopt, 1));
  EXPECT_FALSE(ClipboardPins::importLegacy(std::string("[]"), rig.documents / "nowhere", 1));
}

TEST(ClipboardPinsImport, ThirtyAtMostAndAppNamesFilledIn) {
  IslandRig rig;
  json pins = json::array();
  pins.push_back({{"id", idOf(200).string()},
                  {"kind", "text"},
                  {"text", "t0"},
                  {"date", 10},
                  {"appID", "app.x"},
                  {"appName", "X"}});
  rig.write(json{{"pins", pins}});
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(fmt::format("t{}", i));
  const auto imported = ClipboardPins::importLegacy(dockBytes({texts}), rig.island, 5000);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->pins.size(), 30u);
  EXPECT_EQ(imported->pins.front().text, "t0");
  // The older island copy of the same text only lends its application.
  EXPECT_NE(imported->pins.front().id, idOf(200));
  EXPECT_EQ(imported->pins.front().appName, "X");
  EXPECT_EQ(imported->pins.front().appID, "app.x");
  EXPECT_EQ(imported->pins.back().text, "t29");
}

TEST(ClipboardPinsImport, OpeningSeedsOnlyAMissingFile) {
  IslandRig rig;
  rig.write(json{{"pins", {{{"id", idOf(1).string()}, {"kind", "text"}, {"text", "from the island"}, {"date", 1}}}}});
  int asked = 0;
  const auto dock = [&]() -> std::optional<std::string> {
    ++asked;
    return dockBytes({{"from the dock"}});
  };
  const auto island = [&]() -> std::optional<fs::path> { return rig.island; };
  {
    auto doc = ClipboardPins::openDocument(nullptr, dock, island);
    EXPECT_EQ(doc->revision(), 1);
    EXPECT_EQ(doc->value().pins.size(), 2u);
    doc->update([](ClipboardPins& p) { p.unpinAll(); });
  }
  auto again = ClipboardPins::openDocument(nullptr, dock, island);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(again->value().pins.empty());
  EXPECT_EQ(again->revision(), 2);
}

TEST(ClipboardPinsImport, StandardSources) {
  test::DocumentsFolder folder;
  InMemoryDefaultsStore own;
  test::TempDir prefs;
  auto dockStore = FileDefaultsStore::open(ClipboardPins::legacyDockDomain, prefs.path());
  ASSERT_TRUE(dockStore);
  const std::string bytes = dockBytes({{"x"}});
  ASSERT_TRUE((*dockStore)->set("widgets", DefaultsValue::data({bytes.begin(), bytes.end()})));
  EXPECT_EQ(ClipboardPins::legacyDockData(own, prefs.path()), bytes);
  ::setenv("XDG_DATA_HOME", "/tmp/elsewhere", 1);
  EXPECT_EQ(ClipboardPins::legacyIslandFolder(own), fs::path("/tmp/elsewhere/Quorvale Island/Clipboard"));

  // With a namespace only this application's own defaults name the sources.
  SharedDocuments::setNamespace("tests");
  EXPECT_FALSE(ClipboardPins::legacyDockData(own, prefs.path()));
  EXPECT_FALSE(ClipboardPins::legacyIslandFolder(own));
  ASSERT_TRUE(own.setString("legacyDockDomain", ClipboardPins::legacyDockDomain));
  ASSERT_TRUE(own.setString("legacyIslandClipboard", "/tmp/island"));
  EXPECT_EQ(ClipboardPins::legacyDockData(own, prefs.path()), bytes);
  EXPECT_EQ(ClipboardPins::legacyIslandFolder(own), fs::path("/tmp/island"));
  SharedDocuments::setNamespace(std::nullopt);
}

}  // namespace
}  // namespace quorvale
