#include "QuorvaleUnlock/sim/LiveLook.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <opencv2/videoio.hpp>
#include <thread>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleUnlock/sim/SimulationDriver.h"
#include "QuorvaleUnlockCore/camera/FileCaptureBackend.h"
#include "QuorvaleUnlockCore/camera/PictureDecoding.h"
#include "QuorvaleUnlockCore/faces/FaceMatcher.h"
#include "QuorvaleUnlockCore/storage/FaceStore.h"
#include "QuorvaleUnlockCore/storage/Vault.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "QuorvaleUnlockCore/unlock/UnlockCoordinator.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

// The simulation's own keyring and owner: a key kept in memory, an owner who always agrees.
class MemoryKeyStore final : public VaultKeyStore {
 public:
  bool hasKey() override { return key_.has_value(); }
  std::expected<std::optional<SecretBytes>, KeychainError> loadKey() override {
    if (!key_) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(SecretBytes(std::vector<std::uint8_t>(key_->begin(), key_->end())));
  }
  std::expected<void, KeychainError> saveKey(std::span<const std::uint8_t> bytes) override {
    key_ = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, KeychainError> deleteKey() override {
    key_.reset();
    return {};
  }

 private:
  std::optional<std::vector<std::uint8_t>> key_;
};

class AgreeingOwner final : public OwnerCheck {
 public:
  std::expected<void, OwnerCheckError> authenticate(const std::string&) override { return {}; }
};

class StillLocked final : public LockStateReading {
 public:
  bool isLocked() const override { return true; }
};

class Quiet final : public SpaceKeyListening, public ActivityWatching {
 public:
  void start() override {}
  void stop() override {}
};

// Prints every overlay phase.
class LookPresenter final : public UnlockPresenting {
 public:
  explicit LookPresenter(std::ostream& out) : out_(out) {}
  void present(const OverlayPhase& phase) override {
    out_ << "  " << describe(UnlockMachine::Effect::overlay(phase)) << "\n";
  }

 private:
  std::ostream& out_;
};

// Says what it would type and types nothing: this is a simulation, not a lock screen.
class LookTypist final : public PasswordTyping {
 public:
  LookTypist(std::ostream& out, MainLoop& loop) : out_(out), loop_(loop) {}
  void type(std::function<bool()>, std::function<void(TypingOutcome)> completion) override {
    out_ << "  pretend typist: nothing typed (a lock screen would get the password and Return now)\n";
    loop_.post([completion] { completion(TypingOutcome::typed()); });
  }

 private:
  std::ostream& out_;
  MainLoop& loop_;
};

// The real embedder, keeping its newest embedding so the printout can score strangers too.
class RememberingEmbedder final : public FaceEmbedder {
 public:
  explicit RememberingEmbedder(std::shared_ptr<FaceEmbedder> inner) : inner_(std::move(inner)) {}
  std::string modelIdentifier() const override { return inner_->modelIdentifier(); }
  std::int64_t dimension() const override { return inner_->dimension(); }
  int inputSide() const override { return inner_->inputSide(); }
  AlignmentTemplate alignmentTemplate() const override { return inner_->alignmentTemplate(); }
  const MatchThresholds& matchThresholds() const override { return inner_->matchThresholds(); }
  std::expected<std::vector<float>, FaceModelError> embed(const cv::Mat& alignedFace) override {
    auto result = inner_->embed(alignedFace);
    std::lock_guard guard(mutex_);
    last_ = result ? std::optional(*result) : std::nullopt;
    return result;
  }
  std::optional<std::vector<float>> last() const {
    std::lock_guard guard(mutex_);
    return last_;
  }

 private:
  std::shared_ptr<FaceEmbedder> inner_;
  mutable std::mutex mutex_;
  std::optional<std::vector<float>> last_;
};

// The real scanner, printing every observation before the coordinator sees it.
class PrintingScanner final : public FaceScanning {
 public:
  PrintingScanner(std::ostream& out, std::shared_ptr<CameraFaceScanner> scanner,
                  std::shared_ptr<RememberingEmbedder> embedder)
      : out_(out), scanner_(std::move(scanner)), embedder_(std::move(embedder)) {}
  std::expected<void, std::string> start(int scanID, const ScanConfiguration& configuration,
                                         ObservationHandler onObservation) override {
    scanner_->onFailure = [this](int id, const std::string& reason) {
      out_ << "> the look failed: " << reason << "\n";
      if (onFailure) onFailure(id, reason);
    };
    return scanner_->start(
        scanID, configuration, [this, configuration, onObservation](int id, const ScanObservation& observation) {
          const auto* face = std::get_if<ScanObservation::Face>(&observation.value);
          std::string similarity;
          if (face && face->match) {
            similarity = fmt::format(" (similarity {:.2f})", face->match->similarity);
          } else if (face) {
            // A stranger: how close the nearest saved face came.
            const auto embedding = embedder_->last();
            const auto scored =
                embedding ? FaceMatcher::score(*embedding, configuration.identities, embedder_->modelIdentifier())
                          : std::vector<ScoredIdentity>{};
            if (!scored.empty()) {
              similarity = fmt::format(" (nearest: {} at similarity {:.2f})", scored.front().identity.name,
                                       scored.front().templateSimilarity);
            }
          }
          out_ << "> frame: " << describeFrame(observation) << similarity << "\n";
          onObservation(id, observation);
        });
  }
  void stop() override { scanner_->stop(); }
  bool isRunning() const override { return scanner_->isRunning(); }

 private:
  std::ostream& out_;
  std::shared_ptr<CameraFaceScanner> scanner_;
  std::shared_ptr<RememberingEmbedder> embedder_;
};

// The pictures to enrol: the photos of a folder, or five frames of a video's first two seconds. A picture
// or video larger than any camera's is said so and never decoded.
std::vector<std::pair<std::string, cv::Mat>> enrolmentPictures(std::ostream& out, const fs::path& source) {
  std::vector<std::pair<std::string, cv::Mat>> pictures;
  const auto tooLarge = [&](const fs::path& file) {
    out << "  " << file.filename().string() << ": larger than any camera\u2019s pictures\n";
  };
  std::error_code ec;
  if (fs::is_directory(source, ec)) {
    for (const auto& photo : FileCaptureBackend::imagesIn(source)) {
      auto picture = readPicture(photo);
      if (!picture && picture.error() == PictureProblem::tooLarge) {
        tooLarge(photo);
        continue;
      }
      pictures.emplace_back(photo.filename().string(), picture ? std::move(*picture) : cv::Mat());
    }
    return pictures;
  }
  cv::VideoCapture video(source.string());
  if (FileCaptureBackend::largerThanAnyCamera(video)) {
    tooLarge(source);
    return pictures;
  }
  const double fps = video.get(cv::CAP_PROP_FPS) > 0 ? video.get(cv::CAP_PROP_FPS) : 25;
  const int step = std::max(1, int(std::lround(0.4 * fps)));
  for (int index = 0; video.isOpened() && pictures.size() < 5; ++index) {
    cv::Mat frame;
    if (!video.read(frame)) break;
    if (index % step == 0) pictures.emplace_back(fmt::format("frame {}", index), frame.clone());
  }
  return pictures;
}

// Enrols every picture in which one face is found, as one person named after the folder or video.
std::optional<FaceIdentity> enrol(std::ostream& out, const fs::path& folder, const RecognitionModels& models,
                                  FaceStore& store) {
  const FaceRecognizer recognizer(models.detector, models.embedder);
  std::vector<FaceSample> samples;
  for (const auto& [name, image] : enrolmentPictures(out, folder)) {
    if (image.empty()) {
      out << "  " << name << ": not a picture\n";
      continue;
    }
    auto faces = models.detector->detectFaces(image);
    if (!faces) {
      out << "  " << name << ": " << faces.error().message() << "\n";
      continue;
    }
    const auto face = FaceRecognizer::primaryFace(*faces);
    if (!face) {
      out << "  " << name << ": no face\n";
      continue;
    }
    auto recognition = recognizer.recognize(*face, image);
    if (!recognition) {
      out << "  " << name << ": " << message(recognition.error()) << "\n";
      continue;
    }
    out << fmt::format("  {}: face of {:.0f} × {:.0f} px, {} alignment\n", name, face->boundingBox.width,
                       face->boundingBox.height, rawValue(recognition->alignmentTier));
    samples.push_back(FaceSample{recognition->embedding, std::nullopt, systemNow(), face->quality});
  }
  if (samples.empty()) return std::nullopt;
  std::string name = fs::is_directory(folder) ? folder.filename().string() : folder.stem().string();
  if (name.empty()) name = folder.parent_path().filename().string();
  auto saved = store.add(std::nullopt, name, std::move(samples), models.embedder->modelIdentifier(),
                         models.embedder->dimension());
  if (!saved) {
    out << "  the face couldn\u2019t be saved: " << message(saved.error()) << "\n";
    return std::nullopt;
  }
  return *saved;
}

// The installed models, or those of the build tree when the simulation runs from there.
ModelFolder modelFolder() {
  ModelFolder installed = ModelFolder::installed();
  std::error_code ec;
  if (std::getenv("QUORVALE_MODELS_DIR") != nullptr || fs::is_directory(installed.manifests, ec)) return installed;
  return ModelFolder{QUORVALE_BUILD_MODEL_MANIFESTS, QUORVALE_BUILD_MODEL_FILES};
}

}  // namespace

int runLiveLook(std::ostream& out, const LiveLookOptions& options) {
  const ModelFolder models = modelFolder();
  out << "Loading the face models\n";
  auto recognition = FaceModels::loadRecognition(models);
  if (!recognition) {
    out << recognition.error().message() << "\n";
    return 1;
  }

  // A sealed face store in a folder of its own, as the application keeps one.
  std::string folderPattern = (fs::temp_directory_path() / "quorvale-sim-XXXXXX").string();
  if (::mkdtemp(folderPattern.data()) == nullptr) {
    out << "No temporary folder for the sealed face store\n";
    return 1;
  }
  const fs::path support = folderPattern;
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{support};
  FaceStore* storePointer = nullptr;
  Vault vault(std::make_shared<MemoryKeyStore>(), std::make_shared<AgreeingOwner>(),
              [&] { return storePointer && storePointer->hasSavedFaces(); });
  FaceStore store(support / "Faces.sealed", vault);
  storePointer = &store;
  if (auto opened = vault.unlock("enrol a face for the simulation").get(); !opened) {
    out << "The vault didn\u2019t open: " << opened.error().message() << "\n";
    return 1;
  }
  if (auto loaded = store.load(); !loaded) {
    out << "The face store didn\u2019t load: " << message(loaded.error()) << "\n";
    return 1;
  }

  if (options.enrolFolder) {
    out << "== Enrolling " << options.enrolFolder->string() << "\n";
    const auto identity = enrol(out, *options.enrolFolder, *recognition, store);
    if (!identity) {
      out << "No face could be enrolled from " << options.enrolFolder->string() << "\n";
      return 1;
    }
    out << fmt::format("Saved \u201c{}\u201d with {} samples, sealed in {}\n", identity->name, identity->samples.size(),
                       store.file().path().string());
    // Read back from the sealed file, as the engine finds it after a restart.
    FaceStore reread(support / "Faces.sealed", vault);
    if (auto loaded = reread.load(); !loaded) {
      out << "The sealed faces didn\u2019t read back: " << message(loaded.error()) << "\n";
      return 1;
    }
    out << "Read back " << reread.identities().size() << " saved face(s) from the sealed file\n";
  } else {
    out << "== No faces enrolled: every face will be a stranger\n";
  }

  auto realLoop = std::make_shared<QtMainLoop>();
  std::shared_ptr<MainLoop> loop = realLoop;
  const double timeScale = options.timeScale > 0 && std::isfinite(options.timeScale) ? options.timeScale : 1.0;
  if (timeScale != 1.0) loop = std::make_shared<ScaledMainLoop>(realLoop, timeScale);
  double framesPerSecond = 10;
  if (options.framesPerSecond) {
    framesPerSecond = *options.framesPerSecond;
  } else if (std::error_code ec; !fs::is_directory(options.camera, ec)) {
    // A video plays at its own pace, so that motion looks as fast as it was filmed.
    cv::VideoCapture video(options.camera.string());
    if (video.isOpened() && video.get(cv::CAP_PROP_FPS) > 0) framesPerSecond = video.get(cv::CAP_PROP_FPS);
  }
  out << fmt::format("== The camera plays {:.0f} frames a second; liveness is {}\n", framesPerSecond,
                     rawValue(options.livenessMode));
  // The recording plays at the clock's pace too, so a slowed look sees every motion as filmed.
  auto camera = CameraManager::make(
      640, std::make_shared<FileCaptureBackend>(options.camera, framesPerSecond, true, timeScale), nullptr, *loop);
  auto remembering = std::make_shared<RememberingEmbedder>(recognition->embedder);
  auto preloaded = std::make_shared<RecognitionModels>(RecognitionModels{recognition->detector, remembering});
  auto scanner = CameraFaceScanner::make(
      camera, [preloaded]() -> std::expected<RecognitionModels, FaceModelError> { return *preloaded; },
      FaceModels::antiSpoofLoader(models), *loop);
  auto quiet = std::make_shared<Quiet>();
  const std::vector<FaceIdentity> identities = store.enabledIdentities();
  auto coordinator = UnlockCoordinator::make(
      std::make_shared<StillLocked>(), std::make_shared<PrintingScanner>(out, scanner, remembering),
      std::make_shared<LookTypist>(out, *loop), std::make_shared<LookPresenter>(out), quiet, quiet,
      std::make_shared<SystemUnlockClock>(loop), PasswordHealth{}, [&] {
        UnlockReadiness r;
        r.isEnabled = true;
        r.triggers = {UnlockTrigger::onSpace};
        r.scanDuration = 5.0;
        r.vaultUnlocked = vault.isUnlocked();
        r.passwordSaved = true;
        r.accessibilityTrusted = true;
        r.spaceKeyAccess = true;
        r.scan = ScanConfiguration{std::nullopt, identities, MatchStrictness::standard, options.livenessMode};
        return r;
      });
  coordinator->onLog = [&](const std::string& line) {
    // The engine believes it typed; here the typist only pretended.
    out << "  log: " << line << (line == "Typed the password and Return" ? " (pretended)" : "") << "\n";
  };
  bool looked = false;
  // The look's own wait, ended directly: a quit posted to the application would outlive this look when a
  // late frame posts a second one, and end the next look before its first frame.
  QEventLoop wait;
  coordinator->onChange = [&] {
    const auto kind = coordinator->machine().phase().kind;
    if (kind == UnlockMachine::Phase::Kind::scanning) looked = true;
    // The look is over once it failed, went back to waiting, or the password was typed.
    if (looked && kind != UnlockMachine::Phase::Kind::scanning && kind != UnlockMachine::Phase::Kind::typing) {
      wait.quit();
    }
  };

  out << "== Looking at " << options.camera.string() << "\n";
  out << "> the screen locks\n";
  coordinator->lockEvent(LockEvent::screenLocked, false);
  out << "> Space is pressed\n";
  coordinator->handle(UnlockMachine::Event::spaceKey());
  if (coordinator->machine().isScanning()) {
    wait.exec();
  } else if (identities.empty()) {
    out << "No look: with no saved face the engine doesn’t wait for anyone (enrol one with --enrol)\n";
  }
  coordinator->stop();
  scanner->stop();
  // Its callbacks see this frame's locals.
  coordinator->onChange = nullptr;
  coordinator->onLog = nullptr;
  // The camera and the scanner post to this frame's loop from their workers, and a task still running
  // there may keep them alive after the last of ours is gone: the loop must outlive them.
  const std::weak_ptr<CameraManager> cameraLeft = camera;
  const std::weak_ptr<CameraFaceScanner> scannerLeft = scanner;
  coordinator.reset();
  scanner.reset();
  camera.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!cameraLeft.expired() || !scannerLeft.expired()) && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

}  // namespace quorvale
