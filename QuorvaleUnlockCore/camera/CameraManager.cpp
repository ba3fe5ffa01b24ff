#include "QuorvaleUnlockCore/camera/CameraManager.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "QuorvaleKit/shared/FamilyCameraUse.h"

namespace quorvale {

std::string CameraError::message() const {
  switch (kind) {
    case Kind::cannotOpen:
      return "The camera couldn\u2019t be opened: " + reason;
    case Kind::notAllowed:
      return "Quorvale Unlock isn\u2019t allowed to use the camera: this account can\u2019t open it. Adding the "
             "account to the video group allows it.";
    case Kind::noCamera:
      return "No camera found.";
    case Kind::unreadablePictures:
      return "The camera sends pictures that can\u2019t be read.";
  }
  return "No camera found.";
}

namespace {
class FamilyCameraClaims final : public CameraClaims {
 public:
  explicit FamilyCameraClaims(FamilyCamera& family) : family_(family) {}
  void claim(const std::string& claimant) override { family_.claim(claimant); }
  void release(const std::string& claimant) override { family_.release(claimant); }

 private:
  FamilyCamera& family_;
};
}  // namespace

std::shared_ptr<CameraClaims> familyCameraClaims(FamilyCamera& family) {
  return std::make_shared<FamilyCameraClaims>(family);
}

std::optional<std::size_t> CameraFormatPicker::choose(const std::vector<Candidate>& candidates, int limit,
                                                      double frameRate) {
  if (candidates.empty()) return std::nullopt;
  auto area = [&](std::size_t i) { return static_cast<long long>(candidates[i].width) * candidates[i].height; };
  std::vector<std::size_t> fast;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].maxFrameRate >= frameRate - frameRateTolerance) fast.push_back(i);
  }
  auto largestWithinLimit = [&](const std::vector<std::size_t>& pool) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    for (std::size_t i : pool) {
      if (candidates[i].height <= limit && (!best || area(i) > area(*best))) best = i;
    }
    return best;
  };
  if (!fast.empty()) {
    if (auto best = largestWithinLimit(fast)) return best;
    std::size_t smallest = fast.front();
    for (std::size_t i : fast) {
      if (area(i) < area(smallest)) smallest = i;
    }
    return smallest;
  }
  std::vector<std::size_t> all(candidates.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return largestWithinLimit(all).value_or(0);
}

std::shared_ptr<CameraManager> CameraManager::make(double workingLongEdge, std::shared_ptr<CaptureBackend> backend,
                                                   std::shared_ptr<CameraClaims> claims, MainLoop& loop) {
  return std::shared_ptr<CameraManager>(
      new CameraManager(workingLongEdge, std::move(backend), std::move(claims), loop));
}

CameraManager::CameraManager(double workingLongEdge, std::shared_ptr<CaptureBackend> backend,
                             std::shared_ptr<CameraClaims> claims, MainLoop& loop)
    : workingLongEdge_(workingLongEdge), backend_(std::move(backend)), claims_(std::move(claims)), loop_(loop) {
  worker_.emplace("unlock.camera", WorkerPool::waiting, [this] { return captureOne(); });
}

CameraManager::~CameraManager() {
  worker_.reset();
  backend_->close();
}

bool CameraManager::captureOne() {
  if (!sessionRunning_) return false;
  const cv::Mat picture = backend_->read();
  if (!picture.empty()) {
    unreadableInARow_ = 0;
    storeFrame(picture);
  } else if (backend_->lastReadWasUnreadable()) {
    noteUnreadablePicture();
  }
  return true;
}

cv::Mat CameraManager::makeFrameImage(const cv::Mat& picture, double workingLongEdge) {
  if (picture.empty()) return {};
  const double longSide = std::max(picture.cols, picture.rows);
  cv::Mat bgr;
  if (picture.channels() == 4) {
    cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR);
  } else if (picture.channels() == 1) {
    cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR);
  } else {
    bgr = picture;
  }
  if (longSide <= workingLongEdge) return bgr.clone();
  const double scale = workingLongEdge / longSide;
  const cv::Size size(static_cast<int>(std::lround(picture.cols * scale)),
                      static_cast<int>(std::lround(picture.rows * scale)));
  cv::Mat scaled;
  cv::resize(bgr, scaled, size, 0, 0, cv::INTER_AREA);
  return scaled;
}

cv::Mat CameraManager::crop(const CameraFrame& frame, const Rect& rect, double maxEdge) {
  const double w = frame.image.cols;
  const double h = frame.image.rows;
  if (w <= 0 || h <= 0) return {};
  const Rect grown{
      rect.x - CameraFormatPicker::cropMargin * rect.width, rect.y - CameraFormatPicker::cropMargin * rect.height,
      rect.width * (1 + 2 * CameraFormatPicker::cropMargin), rect.height * (1 + 2 * CameraFormatPicker::cropMargin)};
  const auto clipped = grown.intersection(Rect{0, 0, w, h});
  if (!clipped) return {};
  // Edges to the nearest pixel boundary, so the crop keeps the rectangle's size.
  const int x0 = static_cast<int>(std::lround(clipped->minX()));
  const int y0 = static_cast<int>(std::lround(clipped->minY()));
  const int x1 = std::min(static_cast<int>(std::lround(clipped->maxX())), frame.image.cols);
  const int y1 = std::min(static_cast<int>(std::lround(clipped->maxY())), frame.image.rows);
  if (x1 <= x0 || y1 <= y0) return {};
  cv::Mat region = frame.image(cv::Rect(x0, y0, x1 - x0, y1 - y0));
  const double longSide = std::max(region.cols, region.rows);
  if (longSide <= maxEdge) return region.clone();
  const double scale = maxEdge / longSide;
  cv::Mat scaled;
  cv::resize(region, scaled,
             cv::Size(std::max(1, static_cast<int>(std::lround(region.cols * scale))),
                      std::max(1, static_cast<int>(std::lround(region.rows * scale)))),
             0, 0, cv::INTER_AREA);
  return scaled;
}

void CameraManager::storeFrame(const cv::Mat& picture) {
  cv::Mat image = makeFrameImage(picture, workingLongEdge_);
  if (image.empty()) return;
  const TimePoint taken = backend_->lastPictureTime().value_or(systemNow());
  CameraFrame frame;
  {
    std::lock_guard lock(frameLock_);
    if (!accepting_) return;
    const Size size{static_cast<double>(image.cols), static_cast<double>(image.rows)};
    frame = CameraFrame{++nextID_, std::move(image), size, taken};
    recent_.push_back(frame);
    while (recent_.size() > keptFrames) recent_.pop_front();
  }
  if (onFrame) onFrame(frame);
}

// A look would otherwise wait out its whole time for a frame that never comes.
void CameraManager::noteUnreadablePicture() {
  if (++unreadableInARow_ != unreadablePicturesBeforeFailure) return;
  {
    std::lock_guard lock(frameLock_);
    if (!accepting_) return;
    accepting_ = false;
    failure_ = CameraError::unreadablePictures();
  }
  loop_.post(guard_.guarded([this] {
    const auto failure = this->failure();
    if (failure && onFailure) onFailure(*failure);
  }));
}

std::optional<CameraError> CameraManager::failure() const {
  std::lock_guard lock(frameLock_);
  return failure_;
}

std::expected<void, CameraError> CameraManager::start(const std::optional<std::string>& deviceID) {
  const CameraPermission permission = backend_->permission();
  if (permission == CameraPermission::noCamera) return std::unexpected(CameraError::noCamera());
  if (permission != CameraPermission::granted) return std::unexpected(CameraError::notAllowed());

  std::optional<CameraDevice> chosen;
  if (deviceID) {
    for (const auto& device : backend_->devices()) {
      if (device.id == *deviceID) chosen = device;
    }
  }
  if (!chosen) chosen = backend_->defaultDevice();
  if (!chosen) return std::unexpected(CameraError::noCamera());

  ++generation_;
  started_ = true;
  const bool reopening = inputDeviceID_ != chosen->id;
  {
    std::lock_guard lock(frameLock_);
    recent_.clear();
    failure_.reset();
    // A camera being replaced may still send a picture or two: frames count from the new one.
    accepting_ = !reopening;
    acceptsFor_ = generation_;
  }
  if (!announced_) {
    announced_ = true;
    if (claims_) claims_->claim(claimantName);
  }
  if (reopening) {
    // Opening can take seconds: it runs on the worker, serialised with capture, and a failure
    // arrives through onFailure.
    inputDeviceID_ = chosen->id;
    auto failed = guard_.guarded([this, id = chosen->id](const std::string& reason) { openFailed(id, reason); });
    worker_->post([this, device = *chosen, failed = std::move(failed), generation = generation_] {
      sessionRunning_ = false;
      backend_->close();
      auto result = backend_->open(device);
      inputOpen_ = result.has_value();
      if (!result) {
        loop_.post([failed, reason = std::move(result.error())]() mutable { failed(reason); });
        return;
      }
      std::lock_guard lock(frameLock_);
      if (acceptsFor_ == generation) accepting_ = true;
    });
  }
  worker_->post([this] {
    unreadableInARow_ = 0;
    sessionRunning_ = inputOpen_;
  });
  return {};
}

void CameraManager::openFailed(const std::string& deviceID, const std::string& reason) {
  // A later start that chose another camera has moved on; one on the same camera shares the failure.
  if (inputDeviceID_ != deviceID) return;
  inputDeviceID_.reset();
  if (!started_) return;
  {
    std::lock_guard lock(frameLock_);
    accepting_ = false;
    failure_ = CameraError::cannotOpen(reason);
  }
  if (announced_) {
    announced_ = false;
    if (claims_) claims_->release(claimantName);
  }
  if (onFailure) onFailure(CameraError::cannotOpen(reason));
}

void CameraManager::stop() {
  started_ = false;
  const int generation = generation_;
  {
    std::lock_guard lock(frameLock_);
    accepting_ = false;
    acceptsFor_ = 0;
    recent_.clear();
  }
  auto release = guard_.guarded([this, generation] {
    // A start that came in between keeps the claim for the restarted camera.
    if (announced_ && generation_ == generation) {
      announced_ = false;
      if (claims_) claims_->release(claimantName);
    }
  });
  // The device goes too: a camera left open keeps streaming, its light on and other programs shut out,
  // for as long as the program runs. The next look opens it again.
  inputDeviceID_.reset();
  worker_->post([this, release = std::move(release)] {
    sessionRunning_ = false;
    inputOpen_ = false;
    backend_->close();
    loop_.post(release);
  });
}

std::optional<CameraFrame> CameraManager::latestFrame() const {
  std::lock_guard lock(frameLock_);
  if (recent_.empty()) return std::nullopt;
  return recent_.back();
}

std::vector<CameraFrame> CameraManager::framesAfter(std::optional<std::uint64_t> id) const {
  std::lock_guard lock(frameLock_);
  std::vector<CameraFrame> frames;
  for (const auto& frame : recent_)
    if (!id || frame.id > *id) frames.push_back(frame);
  return frames;
}

bool CameraManager::isRunning() const { return sessionRunning_; }

}  // namespace quorvale
