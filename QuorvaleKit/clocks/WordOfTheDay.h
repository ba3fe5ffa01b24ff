#pragma once
// One word a day from a built-in list, and the first sense of a word from a dictionary's plain-text entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/sky/CivilCalendar.h"

namespace quorvale {

struct DictionaryMeaning {
  std::string word;  // as the caller passed it
  std::optional<std::string> pronunciation;
  std::optional<std::string> partOfSpeech;
  std::string definition;  // the first sense, first character upper-cased
  friend bool operator==(const DictionaryMeaning&, const DictionaryMeaning&) = default;
};

void to_json(nlohmann::json& j, const DictionaryMeaning& m);
// Throws nlohmann::json::exception when "word" or "definition" is missing or not a string.
void from_json(const nlohmann::json& j, DictionaryMeaning& m);

// Where definition texts come from: a word in, its plain-text entry or nothing out.
class DictionarySource {
 public:
  virtual ~DictionarySource() = default;
  virtual std::optional<std::string> definitionText(std::string_view word) const = 0;
};

// Reads a WordNet database folder (index.noun, data.noun and so on) and writes each entry as
// "word <part of speech> <gloss>"; answers nothing when the files are missing, are no regular files,
// when an index is larger than kLargestIndex or an entry longer than kLongestEntry.
class WordNetDictionary final : public DictionarySource {
 public:
  static constexpr std::size_t kLargestIndex = 32u << 20;
  static constexpr std::size_t kLongestEntry = 64u << 10;

  explicit WordNetDictionary(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::string> definitionText(std::string_view word) const override;

 private:
  std::filesystem::path folder_;
};

// A source that never answers, for systems without a dictionary.
class NoDictionary final : public DictionarySource {
 public:
  std::optional<std::string> definitionText(std::string_view) const override { return std::nullopt; }
};

// The system's dictionary: WordNet's Debian files when they are installed, otherwise none.
std::shared_ptr<const DictionarySource> systemDictionary();

namespace WordOfTheDay {

const std::vector<std::string_view>& words();
std::int64_t stride();
inline constexpr std::array<std::string_view, 6> sectionMarkers = {" ORIGIN ",        " DERIVATIVES ", " PHRASES ",
                                                                   " PHRASAL VERBS ", " USAGE ",       " NOTE "};
inline constexpr std::array<std::string_view, 16> partsOfSpeech = {
    "plural noun", "auxiliary verb", "modal verb",  "noun",         "verb",       "adjective",    "adverb", "pronoun",
    "preposition", "conjunction",    "exclamation", "interjection", "determiner", "abbreviation", "prefix", "suffix"};
inline constexpr std::array<std::string_view, 9> registerLabels = {
    "formal",    "informal",        "literary",
    "archaic",   "dated",           "humorous",
    "technical", "chiefly British", "chiefly North American"};
inline constexpr std::array<std::string_view, 4> senseSeparators = {": ", " \u2022 ", " 2 ", ". "};
inline constexpr std::array<std::string_view, 3> probeWords = {"water", "house", "light"};

std::int64_t index(TimePoint date, const CivilCalendar& calendar);
std::string_view word(TimePoint date, const CivilCalendar& calendar);
// The day's word and the words after it in list order, wrapping; a negative count gives none.
std::vector<std::string_view> words(TimePoint from, std::int64_t count, const CivilCalendar& calendar);
std::optional<DictionaryMeaning> meaning(std::string_view word, const DictionarySource& dictionary);
bool isDictionaryAvailable(const DictionarySource& dictionary);
std::optional<DictionaryMeaning> parse(std::string_view definition, std::string_view word);
std::string stripLeadingGroups(std::string_view text);

}  // namespace WordOfTheDay

}  // namespace quorvale
