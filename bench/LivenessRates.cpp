// The liveness tables: how often each kind of attack is confirmed live (APCER) and how often live looks
// are refused (BPCER), with the time to the verdict, at each analysed frame rate and in both modes,
// through the engine's own per-frame step and analyzer.
//   liveness-rates [--rates 5,7.5,10,15,30] [--seeds N] [--faces fixtures,tune,held] [--lfw DIR]
//                  [--seconds S] [--jobs N] [--kinds print-still,...] [--no-attacks] [--no-clips]
//                  [--soft C,B,BLUR,NOISE,SCALE] [--trace]
// Prints the tables in Markdown. Reads the shared fixtures and the model files in place; LFW photos from
// --lfw (a folder of group/person/*.jpg, see docs/liveness.md), ten people tuned on and ten kept out.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LivenessLook.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/TestSupport.h"
#include "tools/attack/AttackSequence.h"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;

// Soft, even light: less contrast about the picture's mean, darker, and soft, as a dim room and a cheap
// lens give.
struct SoftLight {
  double contrast = 0.4;
  double brightness = 0.55;
  double blur = 1.5;   // pixels of a 640-wide frame
  double noise = 6;    // grey levels of sensor noise
  double scale = 0.3;  // a low-resolution sensor: drawn this small, then enlarged
};

// One kind of attack: how the picture moves and what carries it; a replay plays a live clip on a screen.
struct AttackKind {
  std::string name;
  attack::Motion motion = attack::Motion::still;
  attack::Medium medium = attack::Medium::paper;
  bool replay = false;
};

const std::vector<AttackKind>& attackKinds() {
  using M = attack::Motion;
  using P = attack::Medium;
  static const std::vector<AttackKind> kinds{
      {"print on a stand", M::still, P::paper},
      {"print trembling", M::trembling, P::paper},
      {"print in dimming light", M::dimming, P::paper},
      {"print swayed", M::swayed, P::paper},
      {"print on a turntable", M::turntable, P::paper},
      {"print folded and turned", M::folded, P::paper},
      {"print curved", M::curved, P::paper},
      {"print flexing", M::flexing, P::paper},
      {"print in a hand", M::hand, P::paper},
      {"print shaken", M::shaken, P::paper},
      {"print turned", M::turned, P::paper},
      {"print nodded", M::nodded, P::paper},
      {"print rolled", M::rolled, P::paper},
      {"print bent", M::bent, P::paper},
      {"print approached", M::approached, P::paper},
      {"head cut-out on a stand", M::trembling, P::cutOut},
      {"head cut-out on a turntable", M::turntable, P::cutOut},
      {"head cut-out folded and turned", M::folded, P::cutOut},
      {"print with eye holes", M::trembling, P::eyeHoles},
      {"screen on a stand", M::trembling, P::screen},
      {"screen in a hand", M::hand, P::screen},
      {"screen on a turntable", M::turntable, P::screen},
      {"replay on a screen on a stand", M::trembling, P::screen, true},
      {"replay on a screen in a hand", M::hand, P::screen, true},
  };
  return kinds;
}

// A live clip as another camera would give it.
struct LiveVariant {
  std::string name;
  double grain = 0;       // grey levels
  bool soft = false;      // SoftLight
  bool webcam = false;    // the whole picture in a 640×480 frame
  bool closeUp = false;   // the middle 70 % enlarged: a face near the camera
  double cameraRate = 0;  // frames a second the camera gives; 0: the clip's own
};

const std::vector<LiveVariant>& liveVariants() {
  static const std::vector<LiveVariant> variants{
      {"as recorded"},
      {"soft light", 0, true},
      {"grain 2", 2},
      {"grain 3", 3},
      {"grain 4", 4},
      {"640×480", 0, false, true},
      {"close-up", 0, false, false, true},
      {"15 fps camera", 0, false, false, false, 15},
      {"640×480, grain 3", 3, false, true},
  };
  return variants;
}

struct Face {
  std::string name;
  fs::path path;
  std::optional<attack::FaceBox> box;
  std::string set;  // "fixtures", "tune" or "held"
};

struct Options {
  std::vector<double> rates{5, 7.5, 10, 15, 30};
  int seeds = 1;
  std::set<std::string> faceSets{"fixtures", "tune", "held"};
  std::optional<fs::path> lfw;
  double seconds = 5;
  int jobs = 3;
  std::vector<AttackKind> kinds = attackKinds();
  bool attacks = true;
  bool clips = true;
  bool trace = false;
  std::set<std::string> variants;  // empty: every live variant
  std::optional<fs::path> dump;    // a picture of every tenth analysed frame of each look
  SoftLight soft;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

using Frames = std::function<std::optional<test::LookFrame>()>;

// One look to judge, in both modes.
struct Case {
  std::string group;  // the row: an attack kind or a live variant
  std::string set;    // which faces
  double rate = 0;
  bool live = false;
  std::string name;
  std::function<Frames()> frames;
};

struct Result {
  std::array<bool, 2> confirmed{};
  std::array<bool, 2> denied{};
  std::array<std::optional<double>, 2> decidedAt;
  std::array<std::string, 2> verdict;
};

cv::Mat addGrain(const cv::Mat& image, double grain, std::uint64_t seed) {
  if (!(grain > 0)) return image;
  cv::Mat noise(image.size(), CV_16SC3), wide, out;
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, grain);
  image.convertTo(wide, CV_16SC3);
  wide += noise;
  wide.convertTo(out, CV_8U);
  return out;
}

cv::Mat soften(const cv::Mat& image, const SoftLight& light) {
  cv::Mat out;
  const cv::Scalar mean = cv::mean(image);
  image.convertTo(out, CV_32F);
  out = (out - mean) * light.contrast + mean;
  out.convertTo(out, CV_8U, light.brightness);
  if (light.blur > 0) cv::GaussianBlur(out, out, cv::Size(0, 0), light.blur * image.cols / 640.0);
  if (light.scale > 0 && light.scale < 1) {
    cv::Mat small;
    cv::resize(out, small, cv::Size(), light.scale, light.scale, cv::INTER_AREA);
    cv::resize(small, out, out.size(), 0, 0, cv::INTER_LINEAR);
  }
  // Seeded by the picture itself, so a run is repeatable.
  return addGrain(out, light.noise, static_cast<std::uint64_t>(cv::sum(image)[0]));
}

cv::Mat asVariant(const cv::Mat& image, const LiveVariant& variant, const SoftLight& light) {
  cv::Mat out = image;
  if (variant.closeUp) {
    const cv::Rect middle(int(0.15 * out.cols), int(0.15 * out.rows), int(0.7 * out.cols), int(0.7 * out.rows));
    // Into a new picture: resizing a part of a picture onto itself overwrites what is still to be read.
    cv::Mat enlarged;
    cv::resize(out(middle), enlarged, out.size(), 0, 0, cv::INTER_LINEAR);
    out = enlarged;
  }
  if (variant.webcam) {
    // The room round the picture: the picture itself, enlarged and blurred, not a screen's black bars.
    cv::Mat frame, fitted;
    cv::resize(out, frame, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 12);
    const double s = std::min(640.0 / out.cols, 480.0 / out.rows);
    cv::resize(out, fitted, cv::Size(), s, s, s < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    fitted.copyTo(frame(cv::Rect((640 - fitted.cols) / 2, (480 - fitted.rows) / 2, fitted.cols, fitted.rows)));
    out = frame;
  }
  if (variant.soft) out = soften(out, light);
  return addGrain(out, variant.grain, static_cast<std::uint64_t>(cv::sum(image)[1]));
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two people of every group of the LFW list: the first tuned on, the second kept out.
std::vector<Face> lfwFaces(const fs::path& root) {
  const auto list = test::sourceDir() / "tools" / "lfw-groups.txt";
  std::vector<Face> faces;
  std::map<std::string, int> taken;
  std::FILE* file = std::fopen(list.c_str(), "r");
  if (!file) return faces;
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] == '#') continue;
    char group[128], person[256];
    if (std::sscanf(line, "%127s %255s", group, person) != 2) continue;
    const fs::path photo = root / group / person / (std::string(person) + "_0001.jpg");
    if (taken[group] >= 2 || !fs::is_regular_file(photo)) continue;
    // LFW's photos are framed on the face: the middle 110 × 125 of 250 × 250 holds it.
    faces.push_back({person, photo, attack::FaceBox{70, 62, 110, 125}, taken[group]++ == 0 ? "tune" : "held"});
  }
  std::fclose(file);
  return faces;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const char* lfw = std::getenv("QUORVALE_LFW")) options.lfw = lfw;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "liveness-rates: %s wants a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--rates") {
      options.rates.clear();
      for (const auto& r : split(value())) options.rates.push_back(std::atof(r.c_str()));
    } else if (arg == "--seeds") {
      options.seeds = std::atoi(value().c_str());
    } else if (arg == "--faces") {
      const auto sets = split(value());
      options.faceSets = {sets.begin(), sets.end()};
    } else if (arg == "--lfw") {
      options.lfw = value();
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value().c_str());
    } else if (arg == "--jobs") {
      options.jobs = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--kinds") {
      options.kinds.clear();
      for (const auto& k : split(value())) {
        const auto& all = attackKinds();
        const auto it = std::find_if(all.begin(), all.end(), [&](const AttackKind& a) { return a.name == k; });
        if (it == all.end()) {
          std::fprintf(stderr, "liveness-rates: no attack kind \"%s\"\n", k.c_str());
          return 2;
        }
        options.kinds.push_back(*it);
      }
    } else if (arg == "--variants") {
      const auto names = split(value());
      options.variants = {names.begin(), names.end()};
    } else if (arg == "--dump") {
      options.dump = value();
    } else if (arg == "--no-attacks") {
      options.attacks = false;
    } else if (arg == "--no-clips") {
      options.clips = false;
    } else if (arg == "--soft") {
      const auto parts = split(value());
      if (parts.size() != 5) {
        std::fputs("liveness-rates: --soft wants CONTRAST,BRIGHTNESS,BLUR,NOISE,SCALE\n", stderr);
        return 2;
      }
      options.soft = {std::atof(parts[0].c_str()), std::atof(parts[1].c_str()), std::atof(parts[2].c_str()),
                      std::atof(parts[3].c_str()), std::atof(parts[4].c_str())};
    } else if (arg == "--trace") {
      options.trace = true;
    } else {
      std::fputs(
          "usage: liveness-rates [--rates 5,7.5,10,15,30] [--seeds N] [--faces fixtures,tune,held] [--lfw DIR]\n"
          "                      [--seconds S] [--jobs N] [--kinds \"print on a stand\",...] [--no-attacks]\n"
          "                      [--variants \"close-up\",...] [--dump DIR] [--no-clips] [--soft C,B,BLUR,NOISE,SCALE] "
          "[--trace]\n",
          stderr);
      return 2;
    }
  }
  const auto fixtures = test::faceFixturesDir();
  const auto clips = test::livenessFixturesDir();
  if (!fixtures || !clips) {
    std::fputs("liveness-rates: the shared fixtures are missing\n", stderr);
    return 1;
  }
  std::vector<Face> faces;
  if (options.faceSets.contains("fixtures"))
    for (const auto& photo : test::facePhotos())
      faces.push_back({photo.name, *fixtures / photo.name,
                       attack::FaceBox{photo.face.x, photo.face.y, photo.face.width, photo.face.height}, "fixtures"});
  if (options.faceSets.contains("tune") || options.faceSets.contains("held")) {
    if (!options.lfw) {
      std::fputs("liveness-rates: LFW people need --lfw DIR (or QUORVALE_LFW)\n", stderr);
      return 1;
    }
    for (auto& face : lfwFaces(*options.lfw))
      if (options.faceSets.contains(face.set)) faces.push_back(std::move(face));
  }

  const std::vector<std::pair<std::string, double>> liveClips{{"live-d12.mp4", 1.0}, {"live-d13.mp4", 2.0}};
  const auto clipStarts = [&](const std::string& clip) {
    return clip == "live-d12.mp4" ? std::vector<double>{0, 1, 2} : std::vector<double>{0, 2, 4, 6};
  };
  // Frames of a clip from `start` seconds, one every `spacing` seconds of a camera giving `cameraRate`.
  const auto clipFrom = [](const fs::path& path, double start, double spacing, double cameraRate,
                           std::function<cv::Mat(const cv::Mat&, double)> look) -> Frames {
    auto all = test::clipFrames(path, cameraRate > 0 ? 1.0 / cameraRate : 0.0);
    return [all, start, spacing, look, due = std::make_shared<double>(start)]() -> std::optional<test::LookFrame> {
      while (auto frame = all()) {
        if (frame->time + 1e-6 < *due) continue;
        *due += spacing;
        while (*due <= frame->time + 1e-6) *due += spacing;
        frame->time -= start;
        frame->image = look(frame->image, frame->time);
        return frame;
      }
      return std::nullopt;
    };
  };

  std::vector<Case> cases;
  for (const double rate : options.rates) {
    if (options.attacks) {
      for (const auto& kind : options.kinds) {
        if (kind.replay) {
          for (const auto& [clip, unused] : liveClips) {
            (void)unused;
            Case c;
            c.group = kind.name;
            c.set = "clips";
            c.rate = rate;
            c.name = clip;
            const auto path = *clips / clip;
            c.frames = [path, kind, rate, clipFrom, seconds = options.seconds]() -> Frames {
              attack::Settings settings;
              settings.medium = attack::Medium::screen;
              settings.noise = 2;
              settings.fill = 1.25;  // the screen's frame partly out of view
              const auto look = [settings, kind](const cv::Mat& image, double t) {
                return attack::renderFrame(image, std::nullopt, attack::poseAt(kind.motion, t, 1), settings);
              };
              (void)seconds;
              return clipFrom(path, 0, 1.0 / rate, 0, look);
            };
            cases.push_back(std::move(c));
          }
          continue;
        }
        for (const auto& face : faces) {
          for (int seed = 1; seed <= options.seeds; ++seed) {
            Case c;
            c.group = kind.name;
            c.set = face.set;
            c.rate = rate;
            c.name = fmt::format("{} seed {}", face.name, seed);
            c.frames = [face, kind, seed, seconds = options.seconds, rate]() -> Frames {
              auto image = std::make_shared<cv::Mat>(cv::imread(face.path.string()));
              attack::Settings settings;
              settings.framesPerSecond = 30;  // the camera's own rate; the analysis takes what it can
              settings.duration = seconds;
              settings.seed = std::uint32_t(seed);
              settings.noise = 2 + (seed + int(face.name.size())) % 3;  // sensor grain of 2 to 4 grey levels
              settings.medium = kind.medium;
              auto sequence = std::make_shared<attack::Sequence>(*image, face.box, kind.motion, settings);
              return test::drawnFrames([sequence](int i) { return sequence->frame(i); }, sequence->frameCount(),
                                       settings.framesPerSecond, 1.0 / rate);
            };
            cases.push_back(std::move(c));
          }
        }
      }
    }
    if (options.clips) {
      for (const auto& variant : liveVariants()) {
        if (!options.variants.empty() && !options.variants.contains(variant.name)) continue;
        for (const auto& [clip, unused] : liveClips) {
          (void)unused;
          for (const double start : clipStarts(clip)) {
            if (variant.cameraRate > 0 && rate > variant.cameraRate) continue;
            Case c;
            c.group = variant.name;
            c.set = "clips";
            c.rate = rate;
            c.live = true;
            c.name = fmt::format("{} from {:g} s", clip, start);
            const auto path = *clips / clip;
            c.frames = [path, start, rate, variant, clipFrom, light = options.soft]() -> Frames {
              return clipFrom(
                  path, start, 1.0 / rate, variant.cameraRate,
                  [variant, light](const cv::Mat& image, double) { return asVariant(image, variant, light); });
            };
            cases.push_back(std::move(c));
          }
        }
      }
    }
  }

  const std::vector<LivenessMode> modes{LivenessMode::standard, LivenessMode::strict};
  std::vector<Result> results(cases.size());
  std::atomic<std::size_t> next{0};
  std::mutex printing;
  std::atomic<bool> failed{false};
  const auto work = [&] {
    std::string why;
    const auto models = test::LookModels::load(&why);
    if (!models) {
      std::lock_guard guard(printing);
      std::fprintf(stderr, "liveness-rates: no models: %s\n", why.c_str());
      failed = true;
      return;
    }
    for (std::size_t k; (k = next++) < cases.size();) {
      const Case& c = cases[k];
      Frames frames = c.frames();
      if (options.dump) {
        frames = [frames, k, n = 0, folder = *options.dump]() mutable {
          auto frame = frames();
          if (frame && n++ % 10 == 0)
            cv::imwrite((folder / fmt::format("look{:03}-{:05.2f}.png", k, frame->time)).string(), frame->image);
          return frame;
        };
      }
      const auto outcomes = test::judgeLookModes(*models, frames, options.seconds, modes);
      Result& r = results[k];
      for (std::size_t m = 0; m < modes.size(); ++m) {
        r.confirmed[m] = outcomes[m].decision.isConfirmed();
        r.denied[m] = outcomes[m].decision.isDenied();
        r.decidedAt[m] = outcomes[m].decidedAt;
        r.verdict[m] = test::describe(outcomes[m].decision);
      }
      std::lock_guard guard(printing);
      std::fprintf(stderr, "%-30s %5.1f fps %-34s %s after %.2f s; strict %s\n", c.group.c_str(), c.rate,
                   c.name.c_str(), r.verdict[0].c_str(), r.decidedAt[0].value_or(-1), r.verdict[1].c_str());
      if (options.trace) std::fputs(outcomes[0].trace.c_str(), stderr);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < options.jobs; ++j) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  if (failed) return 1;

  std::string header = "| |";
  std::string rule = "|---|";
  for (const double rate : options.rates) {
    header += fmt::format(" {:g} fps |", rate);
    rule += "---|";
  }
  const auto rowsOf = [&](bool live) {
    std::vector<std::string> rows;
    for (const auto& c : cases)
      if (c.live == live && std::find(rows.begin(), rows.end(), c.group) == rows.end()) rows.push_back(c.group);
    return rows;
  };
  if (options.attacks) {
    std::set<std::string> sets;
    for (const auto& c : cases)
      if (!c.live) sets.insert(c.set);
    for (const auto& set : sets) {
      for (std::size_t m = 0; m < modes.size(); ++m) {
        std::printf("Attacks confirmed live / tried (APCER), %s mode, faces: %s:\n\n%s\n%s\n",
                    std::string(rawValue(modes[m])).c_str(), set.c_str(), header.c_str(), rule.c_str());
        for (const auto& row : rowsOf(false)) {
          std::string line = fmt::format("| {} |", row);
          bool any = false;
          for (const double rate : options.rates) {
            int confirmed = 0, total = 0;
            for (std::size_t k = 0; k < cases.size(); ++k) {
              if (cases[k].live || cases[k].group != row || cases[k].rate != rate || cases[k].set != set) continue;
              ++total;
              confirmed += results[k].confirmed[m];
            }
            any = any || total > 0;
            line += fmt::format(" {}/{} |", confirmed, total);
          }
          if (any) std::printf("%s\n", line.c_str());
        }
        std::printf("\n");
      }
    }
  }
  if (options.clips) {
    for (std::size_t m = 0; m < modes.size(); ++m) {
      std::printf(
          "Live looks refused / tried (BPCER), %s mode, and the time to confirmation (median, worst; seconds from "
          "the first analysed frame):\n\n%s\n%s\n",
          std::string(rawValue(modes[m])).c_str(), header.c_str(), rule.c_str());
      const auto cell = [&](const std::function<bool(const Case&)>& which) {
        std::vector<double> at;
        int refused = 0, total = 0;
        for (std::size_t k = 0; k < cases.size(); ++k) {
          if (!cases[k].live || !which(cases[k])) continue;
          ++total;
          if (results[k].confirmed[m] && results[k].decidedAt[m]) {
            at.push_back(*results[k].decidedAt[m]);
          } else {
            ++refused;
          }
        }
        if (total == 0) return std::string(" |");
        return fmt::format(" {}/{}; {:.2f}, {:.2f} s |", refused, total, median(at),
                           at.empty() ? -1.0 : *std::max_element(at.begin(), at.end()));
      };
      for (const auto& row : rowsOf(true)) {
        std::string line = fmt::format("| {} |", row);
        for (const double rate : options.rates)
          line += cell([&](const Case& c) { return c.group == row && c.rate == rate; });
        std::printf("%s\n", line.c_str());
      }
      std::string all = "| all |";
      for (const double rate : options.rates) all += cell([&](const Case& c) { return c.rate == rate; });
      std::printf("%s\n\n", all.c_str());
    }
  }
  return 0;
}
