#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvale {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ::ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

bool isCaptureNode(int fd) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  const unsigned caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

// Every discrete size of the device with its fastest frame rate.
std::vector<CameraFormatPicker::Candidate> candidatesOf(int fd) {
  std::vector<CameraFormatPicker::Candidate> candidates;
  v4l2_fmtdesc fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (fmt.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &fmt) == 0; ++fmt.index) {
    v4l2_frmsizeenum size{};
    size.pixel_format = fmt.pixelformat;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      double fastest = 0;
      v4l2_frmivalenum ival{};
      ival.pixel_format = fmt.pixelformat;
      ival.width = size.discrete.width;
      ival.height = size.discrete.height;
      for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE && ival.discrete.numerator > 0) {
          fastest = std::max(fastest, static_cast<double>(ival.discrete.denominator) / ival.discrete.numerator);
        } else if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE && ival.stepwise.min.numerator > 0) {
          fastest = std::max(fastest,
                             static_cast<double>(ival.stepwise.min.denominator) / ival.stepwise.min.numerator);
          break;
        }
      }
      candidates.push_back({static_cast<int>(size.discrete.width), static_cast<int>(size.discrete.height), fastest});
    }
  }
  return candidates;
}

}  // namespace

V4L2CaptureBackend::V4L2CaptureBackend(fs::path sysfsClass, fs::path byIdFolder, fs::path devFolder)
    : sysfsClass_(std::move(sysfsClass)), byIdFolder_(std::move(byIdFolder)), devFolder_(std::move(devFolder)) {}

V4L2CaptureBackend::~V4L2CaptureBackend() = default;

std::vector<CameraDevice> V4L2CaptureBackend::devices() const {
  std::vector<std::pair<std::string, fs::path>> nodes;  // (videoN, node)
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sysfsClass_, ec)) {
    const std::string node = entry.path().filename().string();
    if (node.rfind("video", 0) != 0) continue;
    // Index 0 is the picture stream; other indices are metadata nodes of the same camera.
    const std::string index = firstLine(entry.path() / "index");
    if (!index.empty() && index != "0") continue;
    nodes.emplace_back(node, entry.path());
  }
  std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.first.substr(5)) < std::stoi(b.first.substr(5));
  });
  std::vector<CameraDevice> devices;
  for (const auto& [node, sys] : nodes) {
    std::string id = (devFolder_ / node).string();
    for (const auto& link : fs::directory_iterator(byIdFolder_, ec)) {
      if (fs::read_symlink(link.path(), ec).filename() == node && link.path().string().find("index0") != std::string::npos) {
        id = link.path().filename().string();
      }
    }
    std::string name = firstLine(sys / "name");
    devices.push_back({id, name.empty() ? node : name});
  }
  return devices;
}

std::optional<CameraDevice> V4L2CaptureBackend::defaultDevice() const {
  const auto all = devices();
  if (all.empty()) return std::nullopt;
  return all.front();
}

fs::path V4L2CaptureBackend::nodeFor(const std::string& id) const {
  if (!id.empty() && id.front() == '/') return id;
  std::error_code ec;
  const fs::path link = byIdFolder_ / id;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec) return devFolder_ / id;
  return target.is_absolute() ? target : (devFolder_ / target.filename());
}

CameraPermission V4L2CaptureBackend::permission() const {
  bool sawDenied = false;
  for (const auto& device : devices()) {
    const int fd = ::open(nodeFor(device.id).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return CameraPermission::granted;
    }
    if (errno == EACCES || errno == EPERM) sawDenied = true;
  }
  // With no camera at all, starting reports that there is none rather than a permission problem.
  return sawDenied ? CameraPermission::denied : CameraPermission::granted;
}

std::expected<void, std::string> V4L2CaptureBackend::open(const CameraDevice& device) {
  close();
  const fs::path node = nodeFor(device.id);
  std::vector<CameraFormatPicker::Candidate> candidates;
  {
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    const bool capture = isCaptureNode(fd);
    if (capture) candidates = candidatesOf(fd);
    ::close(fd);
    if (!capture) return std::unexpected("it isn\u2019t a video capture device");
  }
  capture_ = std::make_unique<cv::VideoCapture>(node.string(), cv::CAP_V4L2);
  if (!capture_->isOpened()) {
    capture_.reset();
    return std::unexpected("the session won\u2019t take it");
  }
  if (const auto chosen = CameraFormatPicker::choose(candidates, CameraFormatPicker::heightLimit,
                                                     CameraFormatPicker::targetFrameRate)) {
    const auto& c = candidates[*chosen];
    capture_->set(cv::CAP_PROP_FRAME_WIDTH, c.width);
    capture_->set(cv::CAP_PROP_FRAME_HEIGHT, c.height);
    if (c.maxFrameRate >= CameraFormatPicker::targetFrameRate) {
      capture_->set(cv::CAP_PROP_FPS, CameraFormatPicker::targetFrameRate);
    }
  }
  return {};
}

void V4L2CaptureBackend::close() { capture_.reset(); }

cv::Mat V4L2CaptureBackend::read() {
  cv::Mat picture;
  if (!capture_ || !capture_->read(picture)) return {};
  return picture;
}

}  // namespace quorvale
