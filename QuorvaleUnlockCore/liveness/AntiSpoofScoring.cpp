#include "QuorvaleUnlockCore/liveness/AntiSpoofScoring.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace quorvale {

std::string RealFaceModelError::message() const {
  switch (kind) {
    case Kind::notFound:
      return "The real-face model isn\u2019t in the app (" + detail + "). Reinstall Quorvale Unlock.";
    case Kind::loadFailed:
      return "The real-face model couldn\u2019t be loaded: " + detail;
    case Kind::wrongModel:
      return "The real-face model isn\u2019t the one this version expects: " + detail;
    case Kind::unexpectedInput:
      return "The real-face model takes the wrong input: " + detail;
    case Kind::unexpectedOutput:
      return "The real-face model gave something unexpected: " + detail;
    case Kind::pixelBuffer:
      return "The face couldn\u2019t be prepared for the real-face model.";
  }
  return {};
}

std::optional<RGBPixels> RGBPixels::from(const cv::Mat& image) {
  if (image.empty() || image.dims != 2 || image.cols <= 0 || image.rows <= 0) return std::nullopt;
  cv::Mat own;
  RGBPixels pixels;
  if (image.depth() == CV_8U && (image.channels() == 3 || image.channels() == 4)) {
    own = image;  // shares the buffer: a camera frame is not copied
    pixels.bytesPerPixel_ = image.channels();
    pixels.blue_ = 0;
    pixels.green_ = 1;
    pixels.red_ = 2;
  } else {
    // Anything else is redrawn as 8-bit RGBX.
    cv::Mat eight;
    if (image.depth() == CV_8U) {
      eight = image;
    } else if (image.depth() == CV_16U) {
      image.convertTo(eight, CV_8U, 1.0 / 257.0);
    } else if (image.depth() == CV_32F || image.depth() == CV_64F) {
      image.convertTo(eight, CV_8U, 255.0);
    } else {
      return std::nullopt;
    }
    switch (eight.channels()) {
      case 1:
        cv::cvtColor(eight, own, cv::COLOR_GRAY2RGBA);
        break;
      case 3:
        cv::cvtColor(eight, own, cv::COLOR_BGR2RGBA);
        break;
      case 4:
        cv::cvtColor(eight, own, cv::COLOR_BGRA2RGBA);
        break;
      default:
        return std::nullopt;
    }
    pixels.bytesPerPixel_ = 4;
    pixels.red_ = 0;
    pixels.green_ = 1;
    pixels.blue_ = 2;
  }
  pixels.width_ = own.cols;
  pixels.height_ = own.rows;
  pixels.bytesPerRow_ = static_cast<int>(own.step[0]);
  const std::size_t length = static_cast<std::size_t>(own.rows - 1) * own.step[0] +
                             static_cast<std::size_t>(own.cols) * static_cast<std::size_t>(own.elemSize());
  pixels.data_ = {own.data, length};
  pixels.owner_ = std::make_shared<const cv::Mat>(own);
  return pixels;
}

std::optional<RGBPixels> RGBPixels::fromBytes(std::vector<std::uint8_t> bytes, int width, int height, int bytesPerRow,
                                              int bytesPerPixel, int red, int green, int blue) {
  if (width <= 0 || height <= 0 || bytesPerPixel < 3) return std::nullopt;
  for (int offset : {red, green, blue}) {
    if (offset < 0 || offset >= bytesPerPixel) return std::nullopt;
  }
  if (static_cast<long long>(bytesPerRow) < static_cast<long long>(width) * bytesPerPixel) return std::nullopt;
  const auto needed = static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(bytesPerRow) +
                      static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
  if (bytes.size() < needed) return std::nullopt;
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  RGBPixels pixels;
  pixels.data_ = {owned->data(), owned->size()};
  pixels.owner_ = owned;
  pixels.width_ = width;
  pixels.height_ = height;
  pixels.bytesPerRow_ = bytesPerRow;
  pixels.bytesPerPixel_ = bytesPerPixel;
  pixels.red_ = red;
  pixels.green_ = green;
  pixels.blue_ = blue;
  return pixels;
}

}  // namespace quorvale
