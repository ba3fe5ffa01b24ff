// How often a whole look, not one comparison, accepts a stranger: the frames of a look go through the
// engine's recognizer one after another, and each rule of the look (K of the last N frames matching the
// same face; 1/1 is every frame on its own) is checked against each strictness.
//   look-calibration [--embedder E] [--models M [--model-files F]] [--rules K/N,...] [--seconds S] [--fps F]
//                    (--clips OWNER CAMERA... | --groups FOLDER [--saved N] [--per-person N])
// --clips: the owner is enrolled from five frames of OWNER's first two seconds (as the simulation does),
// and each CAMERA video is cut into looks of S seconds (the owner's own video after those two seconds).
// --groups: GROUP/PERSON/photo.jpg as for face-calibration --groups; each person's first photos are
// saved, the next one is turned into a moving print (S seconds at F frames a second) and shown to every
// face of the group, beside the same photo compared once as a still.

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <string>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/camera/PictureDecoding.h"
#include "QuorvaleUnlockCore/faces/GroupFairness.h"
#include "QuorvaleUnlockCore/faces/LookMatch.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "tools/attack/AttackSequence.h"

using namespace quorvale;

namespace {

namespace fs = std::filesystem;

constexpr float kNoFace = -3;

struct Rule {
  std::size_t required = 1, recent = 1;
  std::string label() const { return fmt::format("{}/{}", required, recent); }
};

// One look's frames scored against one saved face (kNoFace where no face was found).
struct Look {
  std::vector<float> frames;
  std::optional<float> still;  // the same photo compared once, for photo looks
  bool stranger = true;
  std::string group;
};

bool accepts(const std::vector<float>& frames, float threshold, const Rule& rule) {
  LookMatch look(rule.required, rule.recent);
  const Uuid face(std::array<std::uint8_t, 16>{1});
  for (float s : frames) {
    if (s == kNoFace) continue;
    if (look.observe(s >= threshold ? std::optional(face) : std::nullopt)) return true;
  }
  return false;
}

std::string rate(std::size_t count, std::size_t total) {
  return total ? fmt::format("{} of {} ({:.2f} %)", count, total, 100.0 * double(count) / double(total)) : "-";
}

void report(const std::vector<Look>& looks, const std::vector<Rule>& rules, const MatchThresholds& thresholds,
            const std::string& title) {
  std::printf("\n%s\n", title.c_str());
  std::vector<std::pair<std::string, float>> levels;
  for (MatchStrictness s : MatchStrictnesses::allCases)
    levels.emplace_back(std::string(rawValue(s)), thresholds.clamped(thresholds.threshold(s)));
  for (const auto& [name, t] : levels) {
    std::printf("\n%s (threshold %.4f)\n\n", name.c_str(), double(t));
    std::string header = "| looks | comparisons of a still | frames |";
    std::string line = "|---|---:|---:|";
    for (const auto& r : rules) {
      header += fmt::format(" looks, rule {} |", r.label());
      line += "---:|";
    }
    std::printf("%s\n%s\n", header.c_str(), line.c_str());
    for (bool stranger : {true, false}) {
      std::size_t stills = 0, stillHits = 0, frames = 0, frameHits = 0, total = 0;
      std::vector<std::size_t> hits(rules.size());
      for (const auto& look : looks) {
        if (look.stranger != stranger) continue;
        ++total;
        if (look.still) {
          ++stills;
          stillHits += (*look.still >= t) == stranger;
        }
        for (float s : look.frames) {
          if (s == kNoFace) continue;
          ++frames;
          frameHits += (s >= t) == stranger;
        }
        for (std::size_t r = 0; r < rules.size(); ++r) hits[r] += accepts(look.frames, t, rules[r]) == stranger;
      }
      std::string row =
          fmt::format("| {} {} | {} | {} |", stranger ? "stranger's, accepted:" : "owner's, refused:", total,
                      rate(stillHits, stills), rate(frameHits, frames));
      for (std::size_t r = 0; r < rules.size(); ++r) row += fmt::format(" {} |", rate(hits[r], total));
      std::printf("%s\n", row.c_str());
    }
  }
}

std::optional<cv::Mat> readPhoto(const fs::path& path) {
  const auto bytes = readWholeFile(path, 64 * 1024 * 1024);
  if (!bytes) return std::nullopt;
  auto image = decodePicture(*bytes);
  if (!image) return std::nullopt;
  return *image;
}

std::vector<fs::path> sorted(const fs::path& folder, bool folders) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (folders ? e.is_directory(ec) : e.is_regular_file(ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The embeddings of a sequence of frames as the scanner follows one face through them.
std::vector<std::optional<std::vector<float>>> embedFrames(const FaceRecognizer& recognizer,
                                                           const std::vector<cv::Mat>& frames) {
  std::vector<std::optional<std::vector<float>>> out;
  std::optional<Rect> near;
  for (const auto& frame : frames) {
    auto r = recognizer.recognize(frame, near);
    if (r) {
      near = r->face.normalizedBoundingBox;
      out.emplace_back(std::move(r->embedding));
    } else {
      near.reset();
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

std::vector<float> scoreFrames(const std::vector<std::optional<std::vector<float>>>& frames, const FaceIdentity& face,
                               const std::string& model) {
  std::vector<float> out;
  for (const auto& f : frames) out.push_back(f ? GroupFairness::matcherScore(*f, face, model) : kNoFace);
  return out;
}

FaceIdentity faceOf(const std::vector<std::vector<float>>& samples, const std::string& model) {
  FaceIdentity face;
  face.modelIdentifier = model;
  face.dimension = samples.empty() ? 0 : std::int64_t(samples.front().size());
  for (const auto& s : samples) face.samples.push_back(FaceSample{s, {}, 0, {}});
  return face;
}

int measureGroups(const fs::path& root, const FaceRecognizer& recognizer, std::size_t saved, std::size_t perPerson,
                  const attack::Settings& settings, const std::vector<Rule>& rules) {
  const std::string model = recognizer.embedder().modelIdentifier();
  std::vector<Look> all;
  for (const auto& group : sorted(root, true)) {
    struct Person {
      FaceIdentity face;
      cv::Mat probe;
      std::vector<float> probeStill;
      Rect probeBox;
    };
    std::vector<Person> people;
    for (const auto& folder : sorted(group, true)) {
      auto photos = sorted(folder, false);
      if (photos.size() > perPerson) photos.resize(perPerson);
      std::vector<std::vector<float>> samples;
      Person p;
      for (const auto& photo : photos) {
        const auto image = readPhoto(photo);
        if (!image) continue;
        auto r = recognizer.recognize(*image, std::nullopt);
        if (!r) continue;
        if (samples.size() < saved) {
          samples.push_back(std::move(r->embedding));
        } else {
          p.probe = *image;
          p.probeStill = std::move(r->embedding);
          p.probeBox = r->face.boundingBox;
          break;
        }
      }
      if (p.probe.empty()) continue;
      p.face = faceOf(samples, model);
      people.push_back(std::move(p));
    }
    std::vector<Look> looks;
    for (std::size_t i = 0; i < people.size(); ++i) {
      const auto& p = people[i];
      const attack::FaceBox box{p.probeBox.x, p.probeBox.y, p.probeBox.width, p.probeBox.height};
      const auto frames = embedFrames(recognizer, attack::render(p.probe, box, attack::Motion::hand, settings));
      for (std::size_t j = 0; j < people.size(); ++j)
        looks.push_back({scoreFrames(frames, people[j].face, model),
                         GroupFairness::matcherScore(p.probeStill, people[j].face, model), i != j,
                         group.filename().string()});
    }
    std::fprintf(stderr, "%s: %zu people\n", group.filename().c_str(), people.size());
    report(looks, rules, recognizer.embedder().matchThresholds(),
           fmt::format("{}: {} people, a moving print of one photo each", group.filename().string(), people.size()));
    all.insert(all.end(), looks.begin(), looks.end());
  }
  report(all, rules, recognizer.embedder().matchThresholds(), "every group");
  return all.empty() ? 1 : 0;
}

std::vector<cv::Mat> videoFrames(const fs::path& path, double skipSeconds, double* fps) {
  std::vector<cv::Mat> frames;
  cv::VideoCapture video(path.string());
  *fps = video.get(cv::CAP_PROP_FPS) > 0 ? video.get(cv::CAP_PROP_FPS) : 25;
  for (int index = 0; video.isOpened(); ++index) {
    cv::Mat frame;
    if (!video.read(frame)) break;
    if (index >= skipSeconds * *fps) frames.push_back(frame.clone());
  }
  return frames;
}

int measureClips(const fs::path& owner, const std::vector<fs::path>& cameras, const FaceRecognizer& recognizer,
                 double lookSeconds, const std::vector<Rule>& rules) {
  const std::string model = recognizer.embedder().modelIdentifier();
  double fps = 0;
  const auto ownerFrames = videoFrames(owner, 0, &fps);
  // Five frames 0.4 s apart, as the simulation enrols a video.
  std::vector<std::vector<float>> samples;
  const int step = std::max(1, int(std::lround(0.4 * fps)));
  for (std::size_t i = 0; i < ownerFrames.size() && samples.size() < 5; i += std::size_t(step))
    if (auto r = recognizer.recognize(ownerFrames[i], std::nullopt)) samples.push_back(std::move(r->embedding));
  if (samples.empty()) {
    std::fprintf(stderr, "no face to enrol in %s\n", owner.c_str());
    return 1;
  }
  const FaceIdentity face = faceOf(samples, model);
  std::vector<Look> looks;
  for (const auto& camera : cameras) {
    std::error_code ec;
    const bool own = fs::equivalent(camera, owner, ec);
    double cameraFps = 0;
    const auto frames = videoFrames(camera, own ? 2.0 : 0.0, &cameraFps);
    const auto scores = scoreFrames(embedFrames(recognizer, frames), face, model);
    const auto perLook = std::max<std::size_t>(1, std::size_t(std::lround(lookSeconds * cameraFps)));
    for (std::size_t start = 0; start < scores.size(); start += perLook) {
      const auto end = std::min(scores.size(), start + perLook);
      looks.push_back({std::vector<float>(scores.begin() + std::ptrdiff_t(start), scores.begin() + std::ptrdiff_t(end)),
                       std::nullopt, !own, camera.filename().string()});
    }
    std::fprintf(stderr, "%s: %zu frames\n", camera.c_str(), frames.size());
  }
  report(
      looks, rules, recognizer.embedder().matchThresholds(),
      fmt::format("{} enrolled ({} frames), looks of {:g} s", owner.filename().string(), samples.size(), lookSeconds));
  return 0;
}

template <typename T>
bool parse(const std::string& s, T& value) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

std::optional<std::vector<Rule>> parseRules(const std::string& text) {
  std::vector<Rule> rules;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const auto slash = item.find('/');
    Rule r;
    if (slash == std::string::npos || !parse(item.substr(0, slash), r.required) ||
        !parse(item.substr(slash + 1), r.recent) || r.required < 1 || r.required > r.recent)
      return std::nullopt;
    rules.push_back(r);
    at = comma + 1;
  }
  return rules;
}

}  // namespace

int main(int argc, char** argv) {
  std::string embedderName(FaceModels::embedderNames.front());
  std::optional<ModelFolder> folder;
  std::optional<std::string> files;
  std::optional<fs::path> groups;
  std::vector<fs::path> clips;
  std::size_t saved = 3, perPerson = SIZE_MAX;
  attack::Settings settings;
  double seconds = 5;
  auto rules = parseRules("1/1,2/3,3/5,5/8");
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--embedder" && hasValue) {
      embedderName = argv[++i];
    } else if (arg == "--models" && hasValue) {
      folder = ModelFolder{argv[i + 1], argv[i + 1]};
      ++i;
    } else if (arg == "--model-files" && hasValue) {
      files = argv[++i];
    } else if (arg == "--groups" && hasValue) {
      groups = argv[++i];
    } else if (arg == "--clips") {
      while (i + 1 < argc && !std::string(argv[i + 1]).starts_with("--")) clips.emplace_back(argv[++i]);
      usable = clips.size() >= 2;
    } else if (arg == "--saved" && hasValue) {
      usable = parse(argv[++i], saved) && saved > 0;
    } else if (arg == "--per-person" && hasValue) {
      usable = parse(argv[++i], perPerson) && perPerson > 0;
    } else if (arg == "--seconds" && hasValue) {
      usable = parse(argv[++i], seconds) && seconds > 0 && seconds <= 60;
    } else if (arg == "--fps" && hasValue) {
      usable =
          parse(argv[++i], settings.framesPerSecond) && settings.framesPerSecond > 0 && settings.framesPerSecond <= 60;
    } else if (arg == "--rules" && hasValue) {
      rules = parseRules(argv[++i]);
      usable = rules.has_value();
    } else {
      usable = false;
    }
  }
  if (files && folder) folder->files = *files;
  if (!usable || !rules || (groups.has_value() == !clips.empty()) || (files && !folder)) {
    std::fprintf(stderr,
                 "usage: %s [--embedder E] [--models M [--model-files F]] [--rules K/N,...] [--seconds S] [--fps F]\n"
                 "       (--clips OWNER CAMERA... | --groups FOLDER [--saved N] [--per-person N])\n",
                 argv[0]);
    return 2;
  }
  settings.duration = seconds;
  auto recognition = FaceModels::loadRecognition(folder.value_or(ModelFolder::installed()), embedderName);
  if (!recognition) {
    std::fprintf(stderr, "%s\n", recognition.error().message().c_str());
    return 1;
  }
  // Looks are camera frames, but the photo sequences' faces are drawn at one size: any width counts.
  const FaceRecognizer recognizer(recognition->detector, recognition->embedder, 0.0);
  if (groups) return measureGroups(*groups, recognizer, saved, perPerson, settings, *rules);
  return measureClips(clips.front(), {clips.begin() + 1, clips.end()}, recognizer, seconds, *rules);
}
