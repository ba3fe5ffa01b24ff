#pragma once
// Owns one camera capture and keeps its newest few frames; consumers poll latestFrame() or framesAfter().
// Frames are captured on the camera's own worker thread; start and stop are called on the
// main thread, and the shared-camera claim is released there once the capture has stopped.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Geometry.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Worker.h"

namespace quorvale {

// One camera still: BGR, 8 bits per channel, never rotated or mirrored, longest side at
// most the manager's working long edge. Crops are cut from `image` itself.
struct CameraFrame {
  std::uint64_t id = 0;
  cv::Mat image;
  Size sourceSize;
  TimePoint timestamp = 0;
};

struct CameraDevice {
  std::string id;
  std::string name;
  friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

struct CameraError {
  enum class Kind { cannotOpen, notAllowed, noCamera, unreadablePictures };
  Kind kind = Kind::noCamera;
  std::string reason;  // cannotOpen only

  static CameraError cannotOpen(std::string reason) { return {Kind::cannotOpen, std::move(reason)}; }
  static CameraError notAllowed() { return {Kind::notAllowed, {}}; }
  static CameraError noCamera() { return {Kind::noCamera, {}}; }
  static CameraError unreadablePictures() { return {Kind::unreadablePictures, {}}; }
  std::string message() const;
  friend bool operator==(const CameraError&, const CameraError&) = default;
};

// noCamera: there is no camera to allow (none plugged in, or switched off).
enum class CameraPermission { notDetermined, granted, denied, restricted, noCamera };

namespace CameraFormatPicker {
struct Candidate {
  int width = 0;
  int height = 0;
  double maxFrameRate = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};
inline constexpr double targetFrameRate = 30.0;
inline constexpr double frameRateTolerance = 0.01;
inline constexpr int heightLimit = 720;
inline constexpr double cropMargin = 0.15;  // of the rectangle's size on each side
std::optional<std::size_t> choose(const std::vector<Candidate>& candidates, int limit, double frameRate);
}  // namespace CameraFormatPicker

// Where frames come from: a V4L2 camera, or a folder of images or a video file.
// open/close/read are called only on the camera's worker thread; the rest anywhere.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual CameraPermission permission() const = 0;
  virtual std::vector<CameraDevice> devices() const = 0;
  // The camera the platform would pick with no choice; none when there is no camera.
  virtual std::optional<CameraDevice> defaultDevice() const = 0;
  // Attaches the device and configures its format; the reason text on failure.
  virtual std::expected<void, std::string> open(const CameraDevice& device) = 0;
  virtual void close() = 0;
  // The next picture, waiting for it up to about one frame time; empty when none came.
  virtual cv::Mat read() = 0;
  // Whether the last read got a picture that could not be decoded, or was refused as far too large,
  // rather than nothing at all: a camera that does so again and again is broken.
  virtual bool lastReadWasUnreadable() const { return false; }
  // When the last picture was taken, for a source that plays recorded time; none: it was taken now.
  virtual std::optional<TimePoint> lastPictureTime() const { return std::nullopt; }
};

// The shared-camera claim ("unlock") that tells sibling applications to stand aside.
class CameraClaims {
 public:
  virtual ~CameraClaims() = default;
  virtual void claim(const std::string& claimant) = 0;
  virtual void release(const std::string& claimant) = 0;
};

class FamilyCamera;

// The claims kept in the shared "camera-use" document, where the maker's other applications see them.
std::shared_ptr<CameraClaims> familyCameraClaims(FamilyCamera& family);

class CameraManager {
 public:
  static constexpr const char* claimantName = "unlock";
  static constexpr const char* queueLabel = "app.kelpmarrows.unlock.camera";

  static std::shared_ptr<CameraManager> make(double workingLongEdge, std::shared_ptr<CaptureBackend> backend,
                                             std::shared_ptr<CameraClaims> claims, MainLoop& loop);
  ~CameraManager();
  CameraManager(const CameraManager&) = delete;
  CameraManager& operator=(const CameraManager&) = delete;

  CameraPermission permission() const { return backend_->permission(); }

  // Main thread, never waiting for the camera: no permission or no camera is told here; the camera
  // is opened on the worker, and its failure to open comes later through onFailure (the claim is
  // then given back). A saved camera that disappeared falls back to the default without an error.
  std::expected<void, CameraError> start(const std::optional<std::string>& deviceID);
  // Main thread. Stops storing frames at once; the capture stops on the worker.
  void stop();
  std::optional<CameraFrame> latestFrame() const;
  // The newest `keptFrames` frames stored since the last start, oldest first, of those numbered after
  // `id` (all with none): a look that analyses fewer frames than the camera gives may pick among them.
  static constexpr std::size_t keptFrames = 8;
  std::vector<CameraFrame> framesAfter(std::optional<std::uint64_t> id) const;
  bool isRunning() const;

  // Called on the worker for each stored frame, outside the lock.
  std::function<void(const CameraFrame&)> onFrame;

  // After this many unreadable pictures in a row, with none readable between, the camera has failed.
  static constexpr int unreadablePicturesBeforeFailure = 5;
  // The failure of the capture since the last start, if any; the capture stops storing frames.
  std::optional<CameraError> failure() const;
  // Called on the main loop when the camera cannot be opened or the capture fails after a start.
  std::function<void(const CameraError&)> onFailure;

  // The frame image: scaled down (never up) to the working long edge, by area averaging.
  static cv::Mat makeFrameImage(const cv::Mat& picture, double workingLongEdge);
  // The face rectangle grown by 15 % on each side, clipped to the frame and scaled down so
  // its long side is at most maxEdge; empty when nothing is left.
  static cv::Mat crop(const CameraFrame& frame, const Rect& rect, double maxEdge);

 private:
  CameraManager(double workingLongEdge, std::shared_ptr<CaptureBackend> backend, std::shared_ptr<CameraClaims> claims,
                MainLoop& loop);
  // The worker's idle work: one frame while the capture runs.
  bool captureOne();
  void storeFrame(const cv::Mat& picture);
  void noteUnreadablePicture();
  void openFailed(const std::string& deviceID, const std::string& reason);

  const double workingLongEdge_;
  std::shared_ptr<CaptureBackend> backend_;
  std::shared_ptr<CameraClaims> claims_;
  MainLoop& loop_;

  // Main thread only.
  std::optional<std::string> inputDeviceID_;
  bool announced_ = false;
  bool started_ = false;
  int generation_ = 0;

  mutable std::mutex frameLock_;
  std::deque<CameraFrame> recent_;  // the newest last; images are shared, not copied
  bool accepting_ = false;
  int acceptsFor_ = 0;  // the start whose camera may open the way for frames; 0: none
  std::uint64_t nextID_ = 0;
  std::optional<CameraError> failure_;
  int unreadableInARow_ = 0;  // the worker's own
  bool inputOpen_ = false;    // the worker's own

  // Set only by tasks on the worker, so it follows the order of starts and stops.
  std::atomic<bool> sessionRunning_ = false;
  // Serialises opening, closing and capture; gone before the backend is closed.
  std::optional<Worker> worker_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
