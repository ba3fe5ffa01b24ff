#pragma once
// The real-face judge as the liveness checks reach it: the score of one frame, the scorer interface,
// its errors with their user-facing sentences, and the plain pixel view of a frame that crops are cut from.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Geometry.h"

namespace quorvale {

// Live-face probabilities: fused, from the 2.7 × crop alone and from the 4.0 × crop alone; and whether a
// crop lay outside what the networks were trained on (too flat), so that the score may doubt but not deny.
struct AntiSpoofScore {
  float live = 0;
  float live27 = 0;
  float live40 = 0;
  bool outsideDomain = false;
  friend bool operator==(const AntiSpoofScore&, const AntiSpoofScore&) = default;
};

struct RealFaceModelError {
  enum class Kind { notFound, loadFailed, wrongModel, unexpectedInput, unexpectedOutput, pixelBuffer };

  Kind kind = Kind::pixelBuffer;
  std::string detail;  // the missing file's name, the loader's description, or what did not match

  static RealFaceModelError notFound(std::string name) { return {Kind::notFound, std::move(name)}; }
  static RealFaceModelError loadFailed(std::string text) { return {Kind::loadFailed, std::move(text)}; }
  static RealFaceModelError wrongModel(std::string text) { return {Kind::wrongModel, std::move(text)}; }
  static RealFaceModelError unexpectedInput(std::string text) { return {Kind::unexpectedInput, std::move(text)}; }
  static RealFaceModelError unexpectedOutput(std::string text) { return {Kind::unexpectedOutput, std::move(text)}; }
  static RealFaceModelError pixelBuffer() { return {Kind::pixelBuffer, {}}; }

  // The sentence shown to the user.
  std::string message() const;

  friend bool operator==(const RealFaceModelError&, const RealFaceModelError&) = default;
};

// The bytes of one image with its row stride and the offsets of red, green and blue inside a pixel.
// Pixel (x, y) starts at y × bytesPerRow + x × bytesPerPixel, y from the top row. The bytes are shared,
// never written.
class RGBPixels {
 public:
  // Reads an 8-bit BGR, BGRA or grey picture in place; other depths and channel counts are converted
  // into 4-byte pixels (red 0, green 1, blue 2). None for an empty picture.
  static std::optional<RGBPixels> from(const cv::Mat& image);
  // Takes ownership of a byte buffer; none when the sizes or offsets do not describe it.
  static std::optional<RGBPixels> fromBytes(std::vector<std::uint8_t> bytes, int width, int height, int bytesPerRow,
                                            int bytesPerPixel, int red, int green, int blue);

  int width() const { return width_; }
  int height() const { return height_; }
  std::span<const std::uint8_t> data() const { return data_; }
  int bytesPerRow() const { return bytesPerRow_; }
  int bytesPerPixel() const { return bytesPerPixel_; }
  int red() const { return red_; }
  int green() const { return green_; }
  int blue() const { return blue_; }

  // (red, green, blue) of pixel (x, y); the caller keeps x and y inside the image.
  std::array<std::uint8_t, 3> rgb(int x, int y) const {
    const std::uint8_t* p = data_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytesPerRow_) +
                            static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel_);
    return {p[red_], p[green_], p[blue_]};
  }

 private:
  RGBPixels() = default;
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> data_;
  int width_ = 0;
  int height_ = 0;
  int bytesPerRow_ = 0;
  int bytesPerPixel_ = 0;
  int red_ = 0;
  int green_ = 1;
  int blue_ = 2;
};

// Scores one frame: given the whole frame and the face box in its pixels (origin top left),
// how likely the face is a live one. A runtime of the network may also throw its own exception;
// callers that only want a score treat that like an error.
class AntiSpoofScoring {
 public:
  virtual ~AntiSpoofScoring() = default;
  virtual std::string modelIdentifier() const = 0;
  virtual std::expected<AntiSpoofScore, RealFaceModelError> score(const RGBPixels& pixels, const Rect& face) = 0;
};

}  // namespace quorvale
