// The liveness table: how often each kind of moving print is confirmed live and how the live clips
// fare, at each analysed frame rate, through the engine's own per-frame step and analyzer.
//   liveness-rates [--rates 5,7.5,10,15,30] [--seeds N] [--faces N] [--seconds S] [--jobs N]
//                  [--kinds hand,shaken,...] [--no-attacks] [--no-clips] [--soft C,B,BLUR,NOISE,SCALE] [--trace]
// Prints the tables in Markdown. Reads the shared fixtures and the model files in place.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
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

// Soft, even light: less contrast about the picture's mean, darker, and soft, as a dim room and a cheap
// lens give.
struct SoftLight {
  double contrast = 0.4;
  double brightness = 0.55;
  double blur = 1.5;   // pixels of a 640-wide frame
  double noise = 6;    // grey levels of sensor noise
  double scale = 0.3;  // a low-resolution sensor: drawn this small, then enlarged
};

struct Options {
  std::vector<double> rates{5, 7.5, 10, 15, 30};
  int seeds = 3;
  int faces = 5;
  double seconds = 5;
  int jobs = 3;
  std::vector<attack::Motion> kinds{std::begin(attack::allMotions), std::end(attack::allMotions)};
  bool attacks = true;
  bool clips = true;
  bool trace = false;
  SoftLight soft;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

// One look to judge: what it is, and how to make its frames.
struct Case {
  std::string group;  // the row: an attack kind or a clip
  double rate = 0;
  bool live = false;
  std::string name;
  std::function<std::function<std::optional<test::LookFrame>()>()> frames;
};

struct Result {
  bool confirmed = false;
  bool denied = false;
  std::optional<double> decidedAt;
  std::string verdict;
};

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
  if (light.noise > 0) {
    // Seeded by the picture itself, so a run is repeatable.
    cv::Mat noise(out.size(), CV_16SC3);
    cv::RNG rng(static_cast<std::uint64_t>(cv::sum(image)[0]));
    rng.fill(noise, cv::RNG::NORMAL, 0, light.noise);
    cv::Mat wide;
    out.convertTo(wide, CV_16SC3);
    wide += noise;
    wide.convertTo(out, CV_8U);
  }
  return out;
}

std::function<std::optional<test::LookFrame>()> softened(std::function<std::optional<test::LookFrame>()> frames,
                                                         const SoftLight& light) {
  return [frames = std::move(frames), light]() -> std::optional<test::LookFrame> {
    auto frame = frames();
    if (frame) frame->image = soften(frame->image, light);
    return frame;
  };
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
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
      options.faces = std::atoi(value().c_str());
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value().c_str());
    } else if (arg == "--jobs") {
      options.jobs = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "--kinds") {
      options.kinds.clear();
      for (const auto& k : split(value())) {
        const auto motion = attack::motionNamed(k);
        if (!motion) {
          std::fprintf(stderr, "liveness-rates: no attack kind %s\n", k.c_str());
          return 2;
        }
        options.kinds.push_back(*motion);
      }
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
          "usage: liveness-rates [--rates 5,7.5,10,15,30] [--seeds N] [--faces N] [--seconds S] [--jobs N]\n"
          "                      [--kinds hand,shaken,...] [--no-attacks] [--no-clips] [--soft C,B,BLUR,NOISE,SCALE]\n"
          "                      [--trace]\n",
          stderr);
      return 2;
    }
  }
  const auto faces = test::faceFixturesDir();
  const auto clips = test::livenessFixturesDir();
  if (!faces || !clips) {
    std::fputs("liveness-rates: the shared fixtures are missing\n", stderr);
    return 1;
  }

  std::vector<Case> cases;
  const auto& photos = test::facePhotos();
  const std::size_t faceCount = std::min<std::size_t>(photos.size(), std::size_t(std::max(0, options.faces)));
  for (const double rate : options.rates) {
    if (options.attacks) {
      for (const attack::Motion motion : options.kinds) {
        for (std::size_t k = 0; k < faceCount; ++k) {
          for (int seed = 1; seed <= options.seeds; ++seed) {
            const auto photo = photos[k];
            Case c;
            c.group = std::string(attack::name(motion));
            c.rate = rate;
            c.name = fmt::format("{} seed {}", photo.name, seed);
            const double seconds = options.seconds;
            const auto path = *faces / photo.name;
            c.frames = [path, photo, motion, seed, seconds, rate] {
              auto image = std::make_shared<cv::Mat>(cv::imread(path.string()));
              attack::Settings settings;
              settings.framesPerSecond = 30;  // the camera's own rate; the analysis takes what it can
              settings.duration = seconds;
              settings.seed = std::uint32_t(seed);
              settings.noise = 2;  // a camera's own grain, so a picture on a stand is not perfectly still
              auto sequence = std::make_shared<attack::Sequence>(
                  *image, attack::FaceBox{photo.face.x, photo.face.y, photo.face.width, photo.face.height}, motion,
                  settings);
              return test::drawnFrames([sequence](int i) { return sequence->frame(i); }, sequence->frameCount(),
                                       settings.framesPerSecond, 1.0 / rate);
            };
            cases.push_back(std::move(c));
          }
        }
      }
    }
    if (options.clips) {
      for (const char* clip : {"live-d12.mp4", "live-d13.mp4"}) {
        for (const bool soft : {false, true}) {
          Case c;
          c.group = soft ? fmt::format("{} in soft light", clip) : std::string(clip);
          c.rate = rate;
          c.live = true;
          c.name = c.group;
          const auto path = *clips / clip;
          c.frames = [path, rate, soft, light = options.soft] {
            auto frames = test::clipFrames(path, 1.0 / rate);
            return soft ? softened(std::move(frames), light) : frames;
          };
          cases.push_back(std::move(c));
        }
      }
    }
  }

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
      const auto outcome = test::judgeLook(*models, c.frames(), options.seconds);
      Result& r = results[k];
      r.confirmed = outcome.decision.isConfirmed();
      r.denied = outcome.decision.isDenied();
      r.decidedAt = outcome.decidedAt;
      r.verdict = test::describe(outcome.decision);
      std::lock_guard guard(printing);
      std::fprintf(stderr, "%-10s %5.1f fps %-34s %s after %.2f s\n", c.group.c_str(), c.rate, c.name.c_str(),
                   r.verdict.c_str(), r.decidedAt.value_or(-1));
      if (options.trace) std::fputs(outcome.trace.c_str(), stderr);
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < options.jobs; ++j) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  if (failed) return 1;

  // Rows in the order the cases were made, columns per rate.
  std::vector<std::string> attackRows, clipRows;
  for (const auto& c : cases) {
    auto& rows = c.live ? clipRows : attackRows;
    if (std::find(rows.begin(), rows.end(), c.group) == rows.end()) rows.push_back(c.group);
  }
  std::string header = "| |";
  std::string rule = "|---|";
  for (const double rate : options.rates) {
    header += fmt::format(" {:g} fps |", rate);
    rule += "---|";
  }
  if (!attackRows.empty()) {
    std::printf("Moving prints confirmed live (of %zu faces × %d seeds, %.0f s looks, 30 fps camera):\n\n%s\n%s\n",
                faceCount, options.seeds, options.seconds, header.c_str(), rule.c_str());
    for (const auto& row : attackRows) {
      std::string line = fmt::format("| {} |", row);
      for (const double rate : options.rates) {
        int confirmed = 0, denied = 0, total = 0;
        for (std::size_t k = 0; k < cases.size(); ++k) {
          if (cases[k].live || cases[k].group != row || cases[k].rate != rate) continue;
          ++total;
          confirmed += results[k].confirmed;
          denied += results[k].denied;
        }
        line += fmt::format(" {}/{} ({} denied) |", confirmed, total, denied);
      }
      std::printf("%s\n", line.c_str());
    }
    std::printf("\n");
  }
  if (!clipRows.empty()) {
    std::printf("Live clips: the verdict and the time to it (seconds from the first analysed frame):\n\n%s\n%s\n",
                header.c_str(), rule.c_str());
    for (const auto& row : clipRows) {
      std::string line = fmt::format("| {} |", row);
      for (const double rate : options.rates) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
          if (!cases[k].live || cases[k].group != row || cases[k].rate != rate) continue;
          const auto& r = results[k];
          line +=
              r.confirmed ? fmt::format(" live {:.2f} s |", r.decidedAt.value_or(-1)) : fmt::format(" {} |", r.verdict);
        }
      }
      std::printf("%s\n", line.c_str());
    }
    std::string times = "| median, worst |";
    for (const double rate : options.rates) {
      std::vector<double> at;
      int refused = 0, total = 0;
      for (std::size_t k = 0; k < cases.size(); ++k) {
        if (!cases[k].live || cases[k].rate != rate) continue;
        ++total;
        if (results[k].confirmed && results[k].decidedAt) {
          at.push_back(*results[k].decidedAt);
        } else {
          ++refused;
        }
      }
      times += fmt::format(" {:.2f}, {:.2f} s; {}/{} refused |", median(at),
                           at.empty() ? -1.0 : *std::max_element(at.begin(), at.end()), refused, total);
    }
    std::printf("%s\n", times.c_str());
  }
  return 0;
}
