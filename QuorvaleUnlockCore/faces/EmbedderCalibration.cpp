#include "QuorvaleUnlockCore/faces/EmbedderCalibration.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/camera/PictureDecoding.h"

namespace quorvale::EmbedderCalibration {

namespace fs = std::filesystem;

namespace {

// Far more than any photograph needs; a larger file is not read.
constexpr std::size_t kMaxPhotoBytes = 64 * 1024 * 1024;

bool isPicture(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

std::vector<fs::path> sortedEntries(const fs::path& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (folders ? entry.is_directory(ec) : (entry.is_regular_file(ec) && isPicture(entry.path())))
      out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::expected<Collection, std::string> collect(const fs::path& root, const FaceRecognizer& recognizer,
                                               std::size_t perPerson) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::unexpected(fmt::format("{} isn\u2019t a folder", root.string()));
  Collection c;
  for (const auto& personFolder : sortedEntries(root, true)) {
    const std::string person = personFolder.filename().string();
    auto photos = sortedEntries(personFolder, false);
    if (photos.size() > perPerson) photos.resize(perPerson);
    for (const auto& photo : photos) {
      const auto bytes = readWholeFile(photo, kMaxPhotoBytes);
      const auto image = bytes ? decodePicture(*bytes) : std::unexpected(PictureProblem::unreadable);
      if (!image) {
        c.skipped.push_back({photo, "not a readable picture"});
        continue;
      }
      const auto recognition = recognizer.recognize(*image, std::nullopt);
      if (!recognition) {
        c.skipped.push_back({photo, message(recognition.error())});
        continue;
      }
      c.embedded.push_back({person, photo, recognition->embedding});
    }
  }
  return c;
}

Report measure(const std::vector<Embedded>& embedded, const MatchThresholds& thresholds) {
  Report r;
  std::set<std::string> people;
  for (const auto& e : embedded) people.insert(e.person);
  r.people = people.size();
  r.photos = embedded.size();
  for (std::size_t i = 0; i < embedded.size(); ++i)
    for (std::size_t j = i + 1; j < embedded.size(); ++j) {
      const float c = FaceEmbedding::cosine(embedded[i].embedding, embedded[j].embedding);
      (embedded[i].person == embedded[j].person ? r.same : r.different).push_back(c);
    }
  std::sort(r.same.begin(), r.same.end());
  std::sort(r.different.begin(), r.different.end());
  for (MatchStrictness s : MatchStrictnesses::allCases) {
    StrictnessRates rates;
    rates.strictness = s;
    rates.threshold = thresholds.clamped(thresholds.threshold(s));
    rates.samePairs = r.same.size();
    rates.differentPairs = r.different.size();
    // The matcher accepts at or above the threshold.
    rates.falseRefusals = std::size_t(std::lower_bound(r.same.begin(), r.same.end(), rates.threshold) - r.same.begin());
    rates.falseAccepts =
        std::size_t(r.different.end() - std::lower_bound(r.different.begin(), r.different.end(), rates.threshold));
    r.rates.push_back(rates);
  }
  return r;
}

float percentile(const std::vector<float>& ascending, double p) {
  if (ascending.empty()) return 0;
  const double at = std::clamp(p, 0.0, 1.0) * double(ascending.size() - 1);
  const auto below = std::size_t(std::floor(at));
  const auto above = std::min(below + 1, ascending.size() - 1);
  const double f = at - double(below);
  return float(ascending[below] * (1 - f) + ascending[above] * f);
}

std::string format(const Report& r, const std::string& modelIdentifier) {
  std::string out = fmt::format("{}: {} photographs of {} people, {} same-person and {} different-person pairs\n",
                                modelIdentifier, r.photos, r.people, r.same.size(), r.different.size());
  out +=
      fmt::format("{:<18}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}\n", "percentile", "0", "1", "5", "50", "95", "99", "100");
  for (const auto& [name, values] : {std::pair{"same person", &r.same}, std::pair{"different people", &r.different}}) {
    out += fmt::format("{:<18}", name);
    for (double p : {0.0, 0.01, 0.05, 0.5, 0.95, 0.99, 1.0})
      out += values->empty() ? fmt::format("{:>8}", "-") : fmt::format("{:>8.3f}", percentile(*values, p));
    out += "\n";
  }
  for (const auto& rates : r.rates)
    out += fmt::format("{:<9} {:.3f}: false accepts {} of {} ({:.3f} %), false refusals {} of {} ({:.3f} %)\n",
                       rawValue(rates.strictness), rates.threshold, rates.falseAccepts, rates.differentPairs,
                       100 * rates.falseAcceptRate(), rates.falseRefusals, rates.samePairs,
                       100 * rates.falseRefusalRate());
  return out;
}

}  // namespace quorvale::EmbedderCalibration
