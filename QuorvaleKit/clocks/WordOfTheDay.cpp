#include "QuorvaleKit/clocks/WordOfTheDay.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <numeric>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/IcuText.h"
#include "QuorvaleKit/foundation/TextOrder.h"
#include "QuorvaleKit/foundation/TextUnits.h"

namespace quorvale {

namespace {

using icutext::unicode;
using icutext::utf8;

constexpr std::string_view kMiddleDot = "\u00B7";

const std::vector<std::string_view>& wordList() {
  static const std::vector<std::string_view> list = {
      "acorn",         "alcove",       "almanac",      "amble",       "anchor",       "aplomb",      "archipelago",
      "ardent",        "artisan",      "atlas",        "aurora",      "avalanche",    "azure",       "ballad",
      "balmy",         "bamboo",       "banquet",      "banter",      "bask",         "beacon",      "bellwether",
      "bevy",          "billow",       "blithe",       "bloom",       "blossom",      "bluster",     "boisterous",
      "bonfire",       "boulevard",    "bounty",       "bramble",     "breeze",       "brevity",     "brisk",
      "bristle",       "brook",        "bucolic",      "buoyant",     "burnish",      "cadence",     "cairn",
      "candid",        "canopy",       "capricious",   "caravan",     "carousel",     "cascade",     "catalyst",
      "cherish",       "chime",        "chortle",      "chorus",      "cinder",       "citadel",     "clamber",
      "clarity",       "clover",       "cobble",       "cocoon",      "comet",        "compass",     "conjure",
      "constellation", "copious",      "cordial",      "cosmos",      "cove",         "cranny",      "crescent",
      "crest",         "crisp",        "crocus",       "cumulus",     "curio",        "dapple",      "dawdle",
      "daydream",      "debonair",     "deft",         "delight",     "delta",        "dewdrop",     "diligent",
      "doodle",        "dormant",      "drizzle",      "dune",        "dwindle",      "ebb",         "eclectic",
      "eddy",          "effervescent", "effortless",   "elated",      "elixir",       "eloquent",    "embark",
      "ember",         "emblem",       "emerald",      "enchant",     "encore",       "endure",      "epiphany",
      "equinox",       "errand",       "estuary",      "ethereal",    "euphoria",     "evergreen",   "exquisite",
      "exuberant",     "fable",        "facet",        "falter",      "fathom",       "fern",        "fervent",
      "festoon",       "fickle",       "finesse",      "fjord",       "flicker",      "flotilla",    "flourish",
      "fluent",        "flurry",       "foliage",      "forage",      "fortitude",    "fragrant",    "fresco",
      "frolic",        "galaxy",       "gallant",      "gambol",      "garland",      "gazebo",      "gentle",
      "geyser",        "glacier",      "glade",        "gleam",       "glimmer",      "glisten",     "gondola",
      "gossamer",      "gracious",     "granite",      "gregarious",  "grove",        "gusto",       "haiku",
      "halcyon",       "hammock",      "hamlet",       "harbinger",   "harmony",      "haven",       "hearth",
      "heather",       "hinterland",   "horizon",      "hubbub",      "hullabaloo",   "humble",      "hummingbird",
      "icicle",        "idyll",        "illuminate",   "impromptu",   "incandescent", "ineffable",   "inkling",
      "inlet",         "intrepid",     "iridescent",   "ivy",         "jasmine",      "jaunt",       "jigsaw",
      "jovial",        "jubilant",     "jubilee",      "juniper",     "kaleidoscope", "keepsake",    "kestrel",
      "kindle",        "kinship",      "knack",        "labyrinth",   "lagoon",       "languid",     "lantern",
      "lark",          "lattice",      "lavish",       "legacy",      "leisure",      "lilac",       "lilt",
      "limerick",      "linger",       "lithe",        "locket",      "lodestar",     "loft",        "lucid",
      "lullaby",       "luminous",     "lush",         "magnanimous", "majestic",     "mariner",     "marmalade",
      "marvel",        "marzipan",     "meadow",       "meander",     "mellow",       "melody",      "memento",
      "mercurial",     "minstrel",     "mirage",       "mirth",       "monsoon",      "mosaic",      "moss",
      "murmur",        "muse",         "myriad",       "nebula",      "nectar",       "nestle",      "nightingale",
      "nimble",        "noble",        "nocturne",     "nomad",       "nook",         "nostalgia",   "nuance",
      "oasis",         "obsidian",     "odyssey",      "opal",        "opulent",      "orbit",       "orchard",
      "origami",       "ovation",      "paddle",       "pageant",     "palette",      "panorama",    "parade",
      "paragon",       "pastel",       "patience",     "pavilion",    "pebble",       "pensive",     "perennial",
      "periwinkle",    "persevere",    "petal",        "pilgrim",     "lighthouse",   "moonbeam",    "pinnacle",
      "placid",        "plateau",      "plucky",       "plume",       "poise",        "prism",       "pristine",
      "prodigy",       "puddle",       "pumpkin",      "quaint",      "quartz",       "quest",       "quill",
      "quiver",        "radiant",      "rambunctious", "ramble",      "rapport",      "raven",       "reverie",
      "rhapsody",      "riddle",       "ripple",       "rivulet",     "robust",       "rustic",      "saffron",
      "saga",          "sanctuary",    "saunter",      "scintillate", "sequoia",      "serendipity", "serene",
      "shimmer",       "silhouette",   "sojourn",      "solace",      "solstice",     "sonata",      "sonnet",
      "sparkle",       "spindle",      "splendid",     "sprightly",   "sprout",       "spruce",      "spry",
      "squall",        "stardust",     "steadfast",    "stellar",     "stroll",       "sublime",     "summit",
      "sunbeam",       "sundial",      "surge",        "sycamore",    "symphony",     "tadpole",     "talisman",
      "tandem",        "tapestry",     "tempest",      "tenacity",    "tender",       "thicket",     "thistle",
      "thrive",        "thunder",      "tide",         "timber",      "tinker",       "topaz",       "torrent",
      "tranquil",      "treasure",     "trellis",      "trinket",     "tulip",        "tundra",      "twilight",
      "umbra",         "unfurl",       "upland",       "uplift",      "utopia",       "valiant",     "valley",
      "vellum",        "velvet",       "verdant",      "verve",       "vestige",      "vibrant",     "vigil",
      "vintage",       "virtuoso",     "vista",        "vivid",       "voyage",       "waft",        "wander",
      "wanderlust",    "warble",       "waterfall",    "whimsy",      "whirlwind",    "whisper",     "wholesome",
      "wildflower",    "willow",       "windmill",     "winsome",     "wistful",      "wonder",      "woodland",
      "wren",          "yarn",         "yearn",        "yonder",      "zeal",         "zenith",      "zephyr",
      "zest",          "zigzag",
  };
  return list;
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = unicode(s);
  u.toLower(icu::Locale::getRoot());
  return utf8(u);
}

// Boundaries of user-perceived characters.
std::vector<std::int32_t> graphemeBounds(const icu::UnicodeString& u) {
  std::vector<std::int32_t> bounds;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    for (std::int32_t i = 0; i <= u.length(); ++i) bounds.push_back(i);
    return bounds;
  }
  it->setText(u);
  for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) bounds.push_back(b);
  return bounds;
}

std::string dropGraphemes(std::string_view s, std::size_t n) {
  const icu::UnicodeString u = unicode(s);
  const auto bounds = graphemeBounds(u);
  if (n + 1 >= bounds.size()) return {};
  return utf8(u.tempSubStringBetween(bounds[n], u.length()));
}

std::vector<std::string_view> splitSpaces(std::string_view s) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) pieces.push_back(s.substr(start, i - start));
  }
  return pieces;
}

std::string withoutMiddleDots(std::string_view s) {
  std::string out(s);
  for (std::size_t p; (p = out.find(kMiddleDot)) != std::string::npos;) out.erase(p, kMiddleDot.size());
  return out;
}

std::string gluedPartOfSpeechApart(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  static const std::unique_ptr<const icu::RegexPattern> pattern = [] {
    UErrorCode s = U_ZERO_ERROR;
    return std::unique_ptr<const icu::RegexPattern>(
        icu::RegexPattern::compile(unicode("(\u00B7\\S*?)(noun|verb|adjective|adverb)\\b"), 0, s));
  }();
  if (!pattern) return text;
  const icu::UnicodeString input = unicode(text);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status) || !matcher) return text;
  const icu::UnicodeString out = matcher->replaceAll(unicode("$1 $2"), status);
  return U_FAILURE(status) ? text : utf8(out);
}

std::optional<std::string_view> leadingPartOfSpeech(std::string_view body) {
  for (std::string_view p : WordOfTheDay::partsOfSpeech)
    if (body.size() > p.size() && body.starts_with(p) && body[p.size()] == ' ') return p;
  return std::nullopt;
}

// The line that starts at `offset` of a data file, when it ends within kLongestEntry bytes (or at the
// end of the file).
std::optional<std::string> lineAt(const std::filesystem::path& file, std::uint64_t offset) {
  const auto opened = openRegularFile(file, LinkPolicy::follow);
  if (!opened || offset >= opened->size()) return std::nullopt;
  std::string window(WordNetDictionary::kLongestEntry + 1, '\0');
  std::size_t got = 0;
  while (got < window.size()) {
    const ssize_t n = ::pread(opened->fd(), window.data() + got, window.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  window.resize(got);
  if (const auto newline = window.find('\n'); newline != std::string::npos) {
    window.resize(newline);
  } else if (got > WordNetDictionary::kLongestEntry) {
    return std::nullopt;
  }
  return window;
}

}  // namespace

void to_json(nlohmann::json& j, const DictionaryMeaning& m) {
  j = nlohmann::json::object();
  j["word"] = m.word;
  if (m.pronunciation) j["pronunciation"] = *m.pronunciation;
  if (m.partOfSpeech) j["partOfSpeech"] = *m.partOfSpeech;
  j["definition"] = m.definition;
}

void from_json(const nlohmann::json& j, DictionaryMeaning& m) {
  DictionaryMeaning out;
  out.word = j.at("word").get<std::string>();
  out.definition = j.at("definition").get<std::string>();
  if (j.contains("pronunciation")) out.pronunciation = j.at("pronunciation").get<std::string>();
  if (j.contains("partOfSpeech")) out.partOfSpeech = j.at("partOfSpeech").get<std::string>();
  m = std::move(out);
}

std::optional<std::string> WordNetDictionary::definitionText(std::string_view word) const {
  struct Part {
    const char* file;
    const char* name;
  };
  static constexpr Part parts[] = {{"noun", "noun"}, {"verb", "verb"}, {"adj", "adjective"}, {"adv", "adverb"}};
  // WordNet keeps lemmas in lower case with underscores for blanks.
  std::string lemma = lower(word);
  std::replace(lemma.begin(), lemma.end(), ' ', '_');
  if (lemma.empty()) return std::nullopt;
  for (const auto& part : parts) {
    // The database may be a link into a shared tree; its files are never waited on nor read without a cap.
    const auto index = readWholeFile(folder_ / (std::string("index.") + part.file), kLargestIndex, LinkPolicy::follow);
    if (!index) continue;
    const std::string_view text(reinterpret_cast<const char*>(index->data()), index->size());
    for (std::size_t start = 0; start < text.size();) {
      const auto end = std::min(text.find('\n', start), text.size());
      const std::string_view line = text.substr(start, end - start);
      start = end + 1;
      if (!line.starts_with(lemma + ' ')) continue;
      // lemma pos synset_cnt p_cnt [pointers…] sense_cnt tagsense_cnt offset…: the first offset is the last
      // field counted from the synset count.
      const auto fields = splitSpaces(line);
      if (fields.size() < 6) break;
      std::size_t pointers = 0;
      try {
        pointers = std::stoul(std::string(fields[3]));
      } catch (const std::exception&) {
        break;
      }
      if (pointers > fields.size()) break;
      const std::size_t offsetAt = 4 + pointers + 2;
      if (offsetAt >= fields.size()) break;
      std::uint64_t offset = 0;
      const auto field = fields[offsetAt];
      if (std::from_chars(field.data(), field.data() + field.size(), offset).ptr != field.data() + field.size()) break;
      const auto entry = lineAt(folder_ / (std::string("data.") + part.file), offset);
      if (!entry) break;
      const auto bar = entry->find(" | ");
      if (bar == std::string::npos) break;
      std::string gloss = TextOrder::trimBlanks(entry->substr(bar + 3));
      // The gloss runs on into quoted examples after "; ".
      if (const auto semi = gloss.find("; "); semi != std::string::npos) gloss.resize(semi);
      std::string shown(word);
      return shown + " " + part.name + " " + gloss + ".";
    }
  }
  return std::nullopt;
}

std::shared_ptr<const DictionarySource> systemDictionary() {
  const std::filesystem::path folder = "/usr/share/wordnet";
  std::error_code ec;
  if (std::filesystem::exists(folder / "index.noun", ec) && std::filesystem::exists(folder / "data.noun", ec))
    return std::make_shared<WordNetDictionary>(folder);
  return std::make_shared<NoDictionary>();
}

namespace WordOfTheDay {

const std::vector<std::string_view>& words() { return wordList(); }

std::int64_t stride() {
  static const std::int64_t value = [] {
    const auto n = static_cast<std::int64_t>(wordList().size());
    std::int64_t s = 152;
    while (std::gcd(s, n) != 1) ++s;
    return s;
  }();
  return value;
}

std::int64_t index(TimePoint date, const CivilCalendar& calendar) {
  const TimePoint epoch = calendar.date(2001, 1, 1).value_or(0.0);
  const std::int64_t days = calendar.daysBetween(calendar.startOfDay(epoch), calendar.startOfDay(date));
  const auto n = static_cast<std::int64_t>(wordList().size());
  std::int64_t r = days % n;
  if (r < 0) r += n;
  return (r * stride()) % n;
}

std::string_view word(TimePoint date, const CivilCalendar& calendar) {
  return wordList()[static_cast<std::size_t>(index(date, calendar))];
}

std::vector<std::string_view> words(TimePoint from, std::int64_t count, const CivilCalendar& calendar) {
  const auto n = static_cast<std::int64_t>(wordList().size());
  const std::int64_t take = std::clamp<std::int64_t>(count, 0, n);
  const std::int64_t start = index(from, calendar);
  std::vector<std::string_view> out;
  for (std::int64_t i = 0; i < take; ++i) out.push_back(wordList()[static_cast<std::size_t>((start + i) % n)]);
  return out;
}

std::optional<DictionaryMeaning> meaning(std::string_view word, const DictionarySource& dictionary) {
  const auto text = dictionary.definitionText(word);
  if (!text) return std::nullopt;
  return parse(*text, word);
}

bool isDictionaryAvailable(const DictionarySource& dictionary) {
  return std::any_of(probeWords.begin(), probeWords.end(),
                     [&](std::string_view w) { return meaning(w, dictionary).has_value(); });
}

std::string stripLeadingGroups(std::string_view input) {
  std::string text = TextOrder::trimBlanks(input);
  while (!text.empty() && (text.front() == '(' || text.front() == '[')) {
    const char opener = text.front();
    const char closer = opener == '(' ? ')' : ']';
    int depth = 0;
    std::size_t end = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == opener) ++depth;
      if (text[i] == closer && --depth == 0) {
        end = i;
        break;
      }
    }
    if (end == std::string::npos) return text;
    text = TextOrder::trimBlanks(std::string_view(text).substr(end + 1));
    if (!text.empty() && (text.front() == ',' || text.front() == ':'))
      text = TextOrder::trimBlanks(std::string_view(text).substr(1));
  }
  return text;
}

std::optional<DictionaryMeaning> parse(std::string_view definition, std::string_view word) {
  // 1–3: one line, glued parts of speech apart, cut at the first section marker.
  std::string text(definition);
  std::replace(text.begin(), text.end(), '\n', ' ');
  text = gluedPartOfSpeechApart(TextOrder::trimBlanks(text));
  for (std::string_view marker : sectionMarkers)
    if (const auto at = text.find(marker); at != std::string::npos) text.resize(at);

  // 4: head, pronunciation and the rest.
  std::string head, rest;
  std::optional<std::string> pronunciation;
  const std::string lowerWord = lower(word);
  const auto bar = text.find(" | ");
  if (bar != std::string::npos && splitSpaces(std::string_view(text).substr(0, bar)).size() <= 6) {
    head = text.substr(0, bar);
    const std::string after = text.substr(bar + 3);
    if (const auto close = after.find(" |"); close != std::string::npos) {
      std::string p = TextOrder::trimBlanks(std::string_view(after).substr(0, close));
      if (!p.empty()) pronunciation = std::move(p);
      rest = after.substr(close + 2);
    } else {
      rest = after;
    }
  } else if (lower(text).starts_with(lowerWord + " ")) {
    head = std::string(word);
    rest = dropGraphemes(text, textunits::characterCount(word) + 1);
  } else {
    return std::nullopt;
  }

  // 5: the headword must be the word.
  const auto headPieces = splitSpaces(head);
  const std::string_view headword = headPieces.empty() ? std::string_view(head) : headPieces.front();
  if (lower(withoutMiddleDots(headword)) != lowerWord) return std::nullopt;

  // 6: a part of speech in the head.
  std::optional<std::string> partOfSpeech;
  const std::string spacedHead = " " + head + " ";
  for (std::string_view p : partsOfSpeech)
    if (spacedHead.find(" " + std::string(p) + " ") != std::string::npos) {
      partOfSpeech = std::string(p);
      break;
    }

  // 7–8: a repeated syllabified headword and leading groups go.
  std::string body = TextOrder::trimBlanks(rest);
  if (const auto pieces = splitSpaces(body); !pieces.empty()) {
    const std::string_view first = pieces.front();
    if (first.find(kMiddleDot) != std::string_view::npos && lower(withoutMiddleDots(first)) == lowerWord)
      body = dropGraphemes(body, textunits::characterCount(first));
  }
  body = stripLeadingGroups(body);

  // 9–10: a register label before a part of speech, then the part of speech itself.
  for (std::string_view label : registerLabels) {
    if (body.size() > label.size() && body.starts_with(label) && body[label.size()] == ' ') {
      const std::string after = body.substr(label.size() + 1);
      if (leadingPartOfSpeech(after)) body = after;
      break;
    }
  }
  if (const auto p = leadingPartOfSpeech(body)) {
    partOfSpeech = std::string(*p);
    body = body.substr(p->size() + 1);
  }

  // 11–13: the first sense, without its number, notes and trailing punctuation.
  body = stripLeadingGroups(body);
  if (body.starts_with("1 ")) body = stripLeadingGroups(std::string_view(body).substr(2));
  std::size_t cut = std::string::npos;
  for (std::string_view sep : senseSeparators) cut = std::min(cut, body.find(sep));
  for (std::string_view p : partsOfSpeech) cut = std::min(cut, body.find(" " + std::string(p) + " "));
  if (cut != std::string::npos) body.resize(cut);
  body = TextOrder::trimBlanks(body);
  while (!body.empty() && std::string_view(":.;,").find(body.back()) != std::string_view::npos) body.pop_back();

  // 14–16.
  if (textunits::characterCount(body) < 3) return std::nullopt;
  return DictionaryMeaning{std::string(word), pronunciation, partOfSpeech, textunits::upperFirst(body)};
}

}  // namespace WordOfTheDay

}  // namespace quorvale
