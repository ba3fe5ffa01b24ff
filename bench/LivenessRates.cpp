// The liveness tables: how often each kind of attack is confirmed live (APCER) and how often live looks
// are refused (BPCER), with the time to the verdict, at each analysed frame rate and in both modes,
// through the engine's own per-frame step and analyzer.
//   liveness-rates [--rates 5,7.5,10,15,30] [--seeds N] [--faces fixtures,tune,held,fresh,pool,reserve] [--lfw DIR]
//                  [--seconds S] [--jobs N] [--kinds "print on a stand",...] [--no-attacks] [--no-clips]
//                  [--people d0,d3,...] [--photos Angela_Merkel,...] [--starts STEP] [--variants "as recorded",...]
//                  [--list-kinds]
//                  [--soft C,B,BLUR,NOISE,SCALE] [--grain G] [--trace]
// Prints the tables in Markdown. Reads the shared fixtures and the model files in place; LFW photos from
// --lfw (a folder of group/person/*.jpg, see docs/liveness.md): ten people tuned on, ten kept out, twenty
// (`fresh`) that no decision about the rule has seen, and the rest in turn only to measure (`reserve`) and to
// tune on (`pool`).
// Every face's eyes and mouth are found by the engine's own detector, so a warped blink closes the
// photo's own eyes and a hole is cut where its eyes or mouth are.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "tests/support/LivenessLook.h"
#include "tests/support/LivenessScenes.h"
#include "tests/support/TestSupport.h"
#include "tools/attack/AttackSequence.h"

namespace {

using namespace quorvale;
namespace fs = std::filesystem;

// What a hole print shows through its holes: the wall, or a live person's eyes or mouth from a clip.
enum class Behind { wall, liveEyes, liveMouth };

// One kind of attack: how the picture moves and what carries it, and what is done to the picture; a replay
// plays each live clip on the medium.
struct AttackKind {
  std::string name;
  attack::Motion motion = attack::Motion::still;
  attack::Medium medium = attack::Medium::paper;
  bool replay = false;
  attack::Animation animation = attack::Animation::none;
  Behind behind = Behind::wall;
  double faceWidth = 170;  // pixels across the face at rest
  double fill = 1.25;      // a replay's picture: its longer side over the frame's shorter side
};

const std::vector<AttackKind>& attackKinds() {
  using M = attack::Motion;
  using P = attack::Medium;
  using A = attack::Animation;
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
      {"warped blink in full frame", M::still, P::fullFrame, false, A::blink},
      {"warped blink on a laptop", M::trembling, P::laptop, false, A::blink, Behind::wall, 230},
      {"warped blink printed on a stand", M::still, P::paper, false, A::blink},
      {"warped blink printed in dimming light", M::dimming, P::paper, false, A::blink},
      {"warped blink on a laptop in dimming light", M::dimming, P::laptop, false, A::blink, Behind::wall, 230},
      {"warped blink printed in a hand", M::hand, P::paper, false, A::blink},
      {"warped mouth in full frame", M::still, P::fullFrame, false, A::mouth},
      {"warped mouth on a laptop", M::trembling, P::laptop, false, A::mouth, Behind::wall, 230},
      {"warped mouth printed on a stand", M::still, P::paper, false, A::mouth},
      {"warped mouth printed in dimming light", M::dimming, P::paper, false, A::mouth},
      {"warped mouth on a laptop in dimming light", M::dimming, P::laptop, false, A::mouth, Behind::wall, 230},
      {"warped mouth printed in a hand", M::hand, P::paper, false, A::mouth},
      {"eye holes with live eyes on a stand", M::trembling, P::eyeHoles, false, A::none, Behind::liveEyes},
      {"eye holes with live eyes held", M::swayed, P::eyeHoles, false, A::none, Behind::liveEyes},
      {"mouth hole with a live mouth on a stand", M::trembling, P::mouthHole, false, A::none, Behind::liveMouth},
      {"mouth hole with a live mouth held", M::swayed, P::mouthHole, false, A::none, Behind::liveMouth},
      {"replay on a screen on a stand", M::trembling, P::screen, true},
      {"replay on a screen in a hand", M::hand, P::screen, true},
      {"replay in full frame", M::still, P::fullFrame, true},
      {"replay on a laptop", M::trembling, P::laptop, true, A::none, Behind::wall, 170, 1.3},
      {"replay on a phone in a hand", M::hand, P::phone, true, A::none, Behind::wall, 170, 0.7},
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

// The LFW people's sets; the photos in the shared fixtures are a set of their own.
constexpr std::array<std::string_view, 5> kLfwSets{"tune", "held", "fresh", "pool", "reserve"};

// Each person's set by their place in their group of `tools/lfw-groups.txt`: the first four, then the
// reserve and the pool in turn.
std::string_view setAt(std::size_t place) {
  constexpr std::array<std::string_view, 4> kFirst{"tune", "held", "fresh", "fresh"};
  if (place < kFirst.size()) return kFirst[place];
  return (place - kFirst.size()) % 2 == 0 ? "reserve" : "pool";
}
constexpr std::string_view kFixtureSet = "fixtures";

struct Face {
  std::string name;
  fs::path path;
  std::optional<attack::FaceBox> box;
  std::string set;  // `kFixtureSet` or one of `kLfwSets`
  std::optional<attack::FacePoints> points;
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
  std::set<std::string> people;    // live clips by their person's name ("d12"); empty: all
  std::set<std::string> photos;    // attacked faces by name ("Angela_Merkel"); empty: every face of the sets
  double startStep = 1;            // seconds between the starts a live clip is cut at
  std::optional<fs::path> dump;    // a picture of every tenth analysed frame of each look
  test::SoftLight soft;
  std::optional<double> grain;  // the attacks' sensor grain, grey levels; 2 to 4 unless told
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
  std::string group;   // the row: an attack kind or a live variant
  std::string set;     // which faces
  std::string person;  // the live clip's person, of a live look or a replay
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

cv::Mat asVariant(const cv::Mat& image, const LiveVariant& variant, const test::SoftLight& light) {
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
  if (variant.soft) out = test::soften(out, light);
  return test::addGrain(out, variant.grain, static_cast<std::uint64_t>(cv::sum(image)[1]));
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every person of the LFW list with a photo: of each group the first tuned on, the second kept out, the third
// and fourth fresh, the rest in turn a reserve only measured and a pool to tune on. The kept-out faces were
// looked at whenever the rule changed, so over time they stopped being unseen; the fresh ones and the
// reserve are only ever measured, never tuned on. Their faces are found by the detector later.
std::vector<Face> lfwFaces(const fs::path& root) {
  const auto list = test::sourceDir() / "tools" / "lfw-groups.txt";
  std::vector<Face> faces;
  std::map<std::string, std::size_t> taken;  // people placed so far, by group
  std::FILE* file = std::fopen(list.c_str(), "r");
  if (!file) return faces;
  char line[512];
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] == '#') continue;
    char group[128], person[256];
    if (std::sscanf(line, "%127s %255s", group, person) != 2) continue;
    const fs::path photo = root / group / person / (std::string(person) + "_0001.jpg");
    if (!fs::is_regular_file(photo)) continue;
    faces.push_back({person, photo, std::nullopt, std::string(setAt(taken[group]++)), std::nullopt});
  }
  std::fclose(file);
  return faces;
}

// A live person's clip: who, where, how long.
struct Clip {
  std::string person;  // "d12"
  fs::path path;
  double fps = 25;
  double length = 0;  // seconds
  // The face's eyes and mouth in each frame of the first seconds (none where no face was found).
  std::vector<std::optional<attack::FacePoints>> points;
};

// A live clip's face held behind a hole print, for a photo whose own points are `photo` (pixels of a
// picture `scale` times the photo's size): each clip frame turned, scaled and moved so that its eyes, or
// its mouth, sit where the photo's are, as a face pressed to the back of the sheet keeps them there.
std::function<cv::Mat(double)> behindOf(const Clip& clip, const attack::FacePoints& photo, cv::Size size, double scale,
                                        Behind which) {
  if (clip.points.empty()) return {};
  struct Reader {
    cv::VideoCapture video;
    long index = -1;
    long retrieved = -1;
    cv::Mat frame;
  };
  auto reader = std::make_shared<Reader>();
  return [reader, &clip, photo, size, scale, which](double t) -> cv::Mat {
    const long n = long(clip.points.size());
    const long want = long(t * clip.fps) % n;
    if (want < reader->index || !reader->video.isOpened()) {
      reader->video.open(clip.path.string());
      reader->index = reader->retrieved = -1;
    }
    while (reader->index < want) {
      if (!reader->video.grab()) return {};
      ++reader->index;
    }
    if (reader->retrieved != reader->index) {
      if (!reader->video.retrieve(reader->frame)) return {};
      reader->retrieved = reader->index;
    }
    // Five frames' points together, so the detector's own jitter does not shake the face behind.
    cv::Point2d l, r, m;
    int found = 0;
    for (long k = std::max(0L, want - 2); k <= std::min(n - 1, want + 2); ++k) {
      if (!clip.points[std::size_t(k)]) continue;
      l += clip.points[std::size_t(k)]->leftEye, r += clip.points[std::size_t(k)]->rightEye;
      m += clip.points[std::size_t(k)]->mouth;
      ++found;
    }
    if (found == 0) return {};
    l /= found, r /= found, m /= found;
    const cv::Point2d pl = photo.leftEye * scale, pr = photo.rightEye * scale, pm = photo.mouth * scale;
    const double ours = cv::norm(r - l), theirs = cv::norm(pr - pl);
    if (!(ours > 1)) return {};
    const double turn = std::atan2((pr - pl).y, (pr - pl).x) - std::atan2((r - l).y, (r - l).x);
    const double k = theirs / ours, c = k * std::cos(turn), sn = k * std::sin(turn);
    const cv::Point2d from = which == Behind::liveMouth ? m : (l + r) / 2,
                      to = which == Behind::liveMouth ? pm : (pl + pr) / 2;
    const cv::Matx23d move(c, -sn, to.x - (c * from.x - sn * from.y), sn, c, to.y - (sn * from.x + c * from.y));
    cv::Mat out;
    cv::warpAffine(reader->frame, out, cv::Mat(move), size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
  };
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
      for (const auto& set : sets)
        if (set != kFixtureSet && std::find(kLfwSets.begin(), kLfwSets.end(), set) == kLfwSets.end()) {
          std::fputs(
              fmt::format("liveness-rates: no face set \"{}\" ({}, {})\n", set, kFixtureSet, fmt::join(kLfwSets, ", "))
                  .c_str(),
              stderr);
          std::exit(2);
        }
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
    } else if (arg == "--people") {
      const auto names = split(value());
      options.people = {names.begin(), names.end()};
    } else if (arg == "--photos") {
      const auto names = split(value());
      options.photos = {names.begin(), names.end()};
    } else if (arg == "--starts") {
      options.startStep = std::atof(value().c_str());
      if (!(options.startStep > 0)) {
        std::fputs("liveness-rates: --starts wants a step of seconds above 0\n", stderr);
        return 2;
      }
    } else if (arg == "--list-kinds") {
      for (const auto& kind : attackKinds()) std::printf("%s\n", kind.name.c_str());
      return 0;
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
    } else if (arg == "--grain") {
      options.grain = std::atof(value().c_str());
      if (!(*options.grain >= 0)) {
        std::fputs("liveness-rates: --grain wants grey levels, 0 or more\n", stderr);
        return 2;
      }
    } else if (arg == "--trace") {
      options.trace = true;
    } else {
      std::fputs(
          "usage: liveness-rates [--rates 5,7.5,10,15,30] [--seeds N] [--faces fixtures,tune,held,fresh,pool,reserve] "
          "[--lfw DIR]\n"
          "                      [--seconds S] [--jobs N] [--kinds \"print on a stand\",...] [--no-attacks]\n"
          "                      [--variants \"close-up\",...] [--dump DIR] [--no-clips] [--soft C,B,BLUR,NOISE,SCALE] "
          "[--trace] [--grain G]\n"
          "                      [--people d0,d12,...] [--photos Angela_Merkel,...] [--starts STEP] [--list-kinds]\n",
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
  if (options.faceSets.contains(std::string(kFixtureSet)))
    for (const auto& photo : test::facePhotos())
      faces.push_back({photo.name, *fixtures / photo.name,
                       attack::FaceBox{photo.face.x, photo.face.y, photo.face.width, photo.face.height},
                       std::string(kFixtureSet), std::nullopt});
  if (options.attacks && std::any_of(kLfwSets.begin(), kLfwSets.end(), [&](std::string_view set) {
        return options.faceSets.contains(std::string(set));
      })) {
    if (!options.lfw) {
      std::fputs("liveness-rates: LFW people need --lfw DIR (or QUORVALE_LFW)\n", stderr);
      return 1;
    }
    for (auto& face : lfwFaces(*options.lfw))
      if (options.faceSets.contains(face.set)) faces.push_back(std::move(face));
  }
  if (!options.photos.empty())
    std::erase_if(faces, [&](const Face& face) { return !options.photos.contains(face.name); });

  // The looks run side by side, one a job: a network's or OpenCV's own pool shared by all of them would
  // hold every job behind the one using it. Set before the models load, so that no pool is started.
  if (options.jobs > 1) {
    ModelThreads::keepOnCaller(true);
    cv::setNumThreads(1);
  }
  // The engine's own detector finds each photo's face, eyes and mouth, and each clip's in every frame of
  // the part a hole print shows.
  std::string why;
  const auto finder = test::LookModels::load(&why);
  if (!finder) {
    std::fprintf(stderr, "liveness-rates: no models: %s\n", why.c_str());
    return 1;
  }
  for (auto& face : faces) {
    const cv::Mat image = cv::imread(face.path.string());
    if (image.empty()) continue;
    if (const auto found = test::primaryFaceIn(*finder, image)) {
      const Rect& b = found->boundingBox;
      if (!face.box) face.box = attack::FaceBox{b.x, b.y, b.width, b.height};
      face.points = test::featurePointsOf(*found);
    }
    // LFW's photos are framed on the face: the middle 110 × 125 of 250 × 250 holds it, at any size.
    if (!face.box) {
      const double k = image.cols / 250.0;
      face.box = attack::FaceBox{70 * k, 62 * k, 110 * k, 125 * k};
    }
    if (!face.points)
      std::fprintf(stderr, "liveness-rates: no eyes found on %s; placed by its box\n", face.name.c_str());
  }
  std::vector<Clip> liveClips;
  for (const auto& entry : fs::directory_iterator(*clips)) {
    const auto file = entry.path().filename().string();
    if (!file.starts_with("live-") || entry.path().extension() != ".mp4") continue;
    Clip clip;
    clip.person = entry.path().stem().string().substr(5);
    clip.path = entry.path();
    cv::VideoCapture video(clip.path.string());
    if (!video.isOpened()) continue;
    clip.fps = video.get(cv::CAP_PROP_FPS) > 0 ? video.get(cv::CAP_PROP_FPS) : 25;
    clip.length = video.get(cv::CAP_PROP_FRAME_COUNT) / clip.fps;
    liveClips.push_back(std::move(clip));
  }
  std::sort(liveClips.begin(), liveClips.end(),
            [](const Clip& a, const Clip& b) { return std::stoi(a.person.substr(1)) < std::stoi(b.person.substr(1)); });
  const bool holes = options.attacks && std::any_of(options.kinds.begin(), options.kinds.end(),
                                                    [](const AttackKind& k) { return k.behind != Behind::wall; });
  if (holes) {
    for (auto& clip : liveClips) {
      cv::VideoCapture video(clip.path.string());
      cv::Mat frame;
      for (int k = 0; k < int(options.seconds * clip.fps) + 1 && video.read(frame); ++k) {
        const auto found = test::primaryFaceIn(*finder, frame);
        clip.points.push_back(found ? test::featurePointsOf(*found) : std::nullopt);
      }
    }
  }
  const auto chosen = [&](const Clip& clip) { return options.people.empty() || options.people.contains(clip.person); };
  // Starts every step from 0 s to 3 s before the clip's end.
  const auto clipStarts = [&](const Clip& clip) {
    std::vector<double> starts;
    for (double start = 0; start <= clip.length - 3 + 1e-6; start += options.startStep) starts.push_back(start);
    if (starts.empty()) starts.push_back(0);
    return starts;
  };
  // Frames of a clip from `start` seconds, one every `spacing` seconds of a camera giving `cameraRate`.
  const auto clipFrom = [](const fs::path& path, double start, double spacing, double cameraRate,
                           std::function<cv::Mat(const cv::Mat&, double)> look) -> Frames {
    auto all = test::clipFrames(path, cameraRate > 0 ? 1.0 / cameraRate : 0.0);
    // The camera's frames the analysis passes over are the camera's own: a slower camera's, not the clip's.
    auto passed = std::make_shared<std::vector<test::PassedFrame>>();
    return
        [all, start, spacing, look, passed, due = std::make_shared<double>(start)]() -> std::optional<test::LookFrame> {
          while (auto frame = all()) {
            if (frame->time + 1e-6 < start) continue;
            frame->time -= start;
            if (frame->time + start + 1e-6 < *due) {
              passed->push_back({look(frame->image, frame->time), frame->time});
              continue;
            }
            *due += spacing;
            while (*due <= frame->time + start + 1e-6) *due += spacing;
            frame->image = look(frame->image, frame->time);
            frame->passed = std::exchange(*passed, {});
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
          for (const auto& clip : liveClips) {
            if (!chosen(clip)) continue;
            Case c;
            c.group = kind.name;
            c.set = "clips";
            c.rate = rate;
            c.name = clip.path.filename().string();
            c.person = clip.person;
            c.frames = [path = clip.path, kind, rate, clipFrom]() -> Frames {
              attack::Settings settings;
              settings.medium = kind.medium;
              settings.noise = 2;
              settings.fill = kind.fill;  // the screen's frame partly out of view, or all of a phone's
              const auto look = [settings, kind](const cv::Mat& image, double t) {
                return attack::renderFrame(image, std::nullopt, attack::poseAt(kind.motion, t, 1), settings);
              };
              return clipFrom(path, 0, 1.0 / rate, 0, look);
            };
            cases.push_back(std::move(c));
          }
          continue;
        }
        for (std::size_t f = 0; f < faces.size(); ++f) {
          const Face& face = faces[f];
          for (int seed = 1; seed <= options.seeds; ++seed) {
            Case c;
            c.group = kind.name;
            c.set = face.set;
            c.rate = rate;
            c.name = fmt::format("{} seed {}", face.name, seed);
            // The live face behind a hole print: each photo its own person's clip, from its start.
            const Clip* behind =
                kind.behind == Behind::wall || liveClips.empty() ? nullptr : &liveClips[(f + seed) % liveClips.size()];
            if (behind) c.name += " behind " + behind->person;
            c.frames = [face, kind, seed, seconds = options.seconds, rate, behind, grain = options.grain]() -> Frames {
              auto image = std::make_shared<cv::Mat>(cv::imread(face.path.string()));
              attack::Settings settings;
              settings.framesPerSecond = 30;  // the camera's own rate; the analysis takes what it can
              settings.duration = seconds;
              settings.seed = std::uint32_t(seed);
              // Sensor grain of 2 to 4 grey levels, unless told.
              settings.noise = grain.value_or(2 + (seed + int(face.name.size())) % 3);
              settings.medium = kind.medium;
              settings.animation = kind.animation;
              settings.faceWidth = kind.faceWidth;
              settings.points = face.points;
              if (behind && face.box && !image->empty()) {
                // Drawn at the print's own size, so the live face is as sharp as a camera sees it.
                const double scale = std::max(1.0, std::ceil(kind.faceWidth / face.box->width));
                const auto points = face.points.value_or(attack::pointsIn(*face.box));
                settings.behind = behindOf(
                    *behind, points, cv::Size(int(image->cols * scale), int(image->rows * scale)), scale, kind.behind);
              }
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
        for (const auto& clip : liveClips) {
          if (!chosen(clip)) continue;
          for (const double start : clipStarts(clip)) {
            if (variant.cameraRate > 0 && rate > variant.cameraRate) continue;
            Case c;
            c.group = variant.name;
            c.set = "clips";
            c.rate = rate;
            c.live = true;
            c.person = clip.person;
            c.name = fmt::format("{} from {:g} s", clip.path.filename().string(), start);
            const auto path = clip.path;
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
      // A trace reads on past the decision, which stays the first one: what the face did later shows how
      // close the look came.
      const auto outcomes = test::judgeLookModes(*models, frames, options.seconds, modes, options.trace);
      Result& r = results[k];
      for (std::size_t m = 0; m < modes.size(); ++m) {
        r.confirmed[m] = outcomes[m].decision.isConfirmed();
        r.denied[m] = outcomes[m].decision.isDenied();
        r.decidedAt[m] = outcomes[m].decidedAt;
        r.verdict[m] = test::describe(outcomes[m].decision);
      }
      std::lock_guard guard(printing);
      // What a confirmation rested on, so that a look confirmed where it should not be can be read here.
      const std::string on = r.confirmed[0] ? "; confirmed on " + outcomes[0].confirmedBy : "";
      std::fprintf(stderr, "%-30s %5.1f fps %-34s %s after %.2f s; strict %s%s\n", c.group.c_str(), c.rate,
                   c.name.c_str(), r.verdict[0].c_str(), r.decidedAt[0].value_or(-1), r.verdict[1].c_str(), on.c_str());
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
        if (at.empty()) return fmt::format(" {}/{}; none confirmed |", refused, total);
        return fmt::format(" {}/{}; {:.2f}, {:.2f} s |", refused, total, median(at),
                           *std::max_element(at.begin(), at.end()));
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
      // The same looks person by person, every variant together: one person the rule fails is not hidden
      // by six it serves.
      std::printf("Live looks refused / tried (BPCER) by person, every variant, %s mode:\n\n%s\n%s\n",
                  std::string(rawValue(modes[m])).c_str(), header.c_str(), rule.c_str());
      std::vector<std::string> people;
      for (const auto& c : cases)
        if (c.live && std::find(people.begin(), people.end(), c.person) == people.end()) people.push_back(c.person);
      for (const auto& person : people) {
        std::string line = fmt::format("| live-{} |", person);
        for (const double rate : options.rates)
          line += cell([&](const Case& c) { return c.person == person && c.rate == rate; });
        std::printf("%s\n", line.c_str());
      }
      std::printf("\n");
    }
  }
  return 0;
}
