#pragma once
// Camera frames of a photograph used as an attack: the picture as a print or a screen in front of a
// pinhole camera, held in a hand, shaken, tilted about each axis, bent like paper, brought closer, or
// standing still on a stand; the picture warped to blink or speak, or cut with holes a live face shows
// through. Motion is set per second, so a sequence drawn at a camera's own frame rate moves as that
// camera would see it. Deterministic for a given kind, photo and seed (and what is held behind it).

#include <cstdint>
#include <functional>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvale::attack {

// `swayed` is a gentle hand: a few degrees of roll, a few pixels of drift, a few per cent of scale.
// On a stand: `still`; `trembling` (a fraction of a pixel and of a degree, as a desk shakes); `turntable`
// (turned ±18° back and forth); `folded` (creased down the nose into two halves at ±10°, turned ±12°);
// `curved` (bowed, standing still); `flexing` (bowed more and less); `dimming` (trembling as on a stand,
// the room's light slowly falling by a quarter and rising again).
enum class Motion {
  hand,
  swayed,
  shaken,
  turned,
  nodded,
  rolled,
  bent,
  approached,
  still,
  trembling,
  turntable,
  folded,
  curved,
  flexing,
  dimming
};
inline constexpr Motion allMotions[] = {Motion::hand,   Motion::swayed,    Motion::shaken,    Motion::turned,
                                        Motion::nodded, Motion::rolled,    Motion::bent,      Motion::approached,
                                        Motion::still,  Motion::trembling, Motion::turntable, Motion::folded,
                                        Motion::curved, Motion::flexing,   Motion::dimming};
std::string_view name(Motion motion);
std::optional<Motion> motionNamed(std::string_view name);

// What carries the picture: a print (paper's narrower tone range), a print cut out along the head's
// outline, a print with its eyes or its mouth cut out, or a screen (backlit, bluish, its frame partly in
// view). A laptop's screen is larger than the view: its thin frame shows at the sides and its lower edge
// with the body below. A phone is a small screen in a thick black frame. Full frame is the picture
// covering the whole view, as a replay fed to the camera or filmed from very close.
enum class Medium { photo, paper, cutOut, eyeHoles, mouthHole, screen, laptop, phone, fullFrame };
inline constexpr Medium allMedia[] = {Medium::photo,    Medium::paper,     Medium::cutOut,
                                      Medium::eyeHoles, Medium::mouthHole, Medium::screen,
                                      Medium::laptop,   Medium::phone,     Medium::fullFrame};
std::string_view name(Medium medium);
std::optional<Medium> mediumNamed(std::string_view name);

// What an app does to one picture to make it look alive: the eyelids pulled down over both eyes and back
// (a blink of a quarter second, every two seconds), or the jaw dropped and the lips parted and closed
// again (as in speech), both by warping the picture's own pixels.
enum class Animation { none, blink, mouth };
inline constexpr Animation allAnimations[] = {Animation::none, Animation::blink, Animation::mouth};
std::string_view name(Animation animation);
std::optional<Animation> animationNamed(std::string_view name);
// How far the lids are closed or the mouth open at time t: 0 at rest, 1 at most.
double animationAt(Animation animation, double t, std::uint32_t seed);

// The photograph's own eye centres and mouth centre (photo pixels).
struct FacePoints {
  cv::Point2d leftEye, rightEye, mouth;
};

struct Settings {
  int width = 640;
  int height = 480;
  double framesPerSecond = 15;
  double duration = 5;     // seconds
  double faceWidth = 170;  // pixels across the face at rest
  std::uint32_t seed = 1;
  double noise = 0;  // grey levels of sensor noise, new in every frame
  Medium medium = Medium::photo;
  // Without a face box: the share of the frame's shorter side the picture's longer side fills.
  double fill = 0.9;
  Animation animation = Animation::none;
  // Where the animation and the holes go; none: where the face box (or the picture's middle) puts them.
  std::optional<FacePoints> points;
  // What the holes show at time t: a picture of the photograph's size, aligned with it (a live face held
  // behind the sheet); none, or an empty picture: the wall.
  std::function<cv::Mat(double t)> behind;
};

// Where the face is in the photograph (pixels); none: the whole photograph is framed instead.
struct FaceBox {
  double x = 0, y = 0, width = 0, height = 0;
};
// Where a face box puts the eyes and the mouth, for photos whose own are not known.
FacePoints pointsIn(const FaceBox& face);

// The print's pose at time t: turn about the vertical axis, tilt about the horizontal one and roll
// (degrees), shift (pixels at rest), distance (1 at rest, smaller is closer) and bend depth (of the
// print's width).
struct Pose {
  double yaw = 0, pitch = 0, roll = 0;
  double shiftX = 0, shiftY = 0;
  double distance = 1;
  double bend = 0;
  double fold = 0;        // how far each half leans back at its outer edge, of the print's half width
  double brightness = 1;  // the room's light
};
Pose poseAt(Motion motion, double t, std::uint32_t seed);

// One sequence, its frames drawn on demand (the print is prepared once).
class Sequence {
 public:
  Sequence(const cv::Mat& photo, const std::optional<FaceBox>& face, Motion motion, const Settings& settings);
  int frameCount() const;
  double time(int index) const { return index / settings_.framesPerSecond; }
  cv::Mat frame(int index) const;

 private:
  cv::Mat photo_;
  cv::Mat print_;
  cv::Mat printMask_;
  FacePoints printPoints_;  // on print_
  std::optional<FaceBox> face_;
  Motion motion_;
  Settings settings_;
};

// Every frame of the sequence; empty for an empty photograph.
std::vector<cv::Mat> render(const cv::Mat& photo, const std::optional<FaceBox>& face, Motion motion,
                            const Settings& settings);
// Where a flat (unbent) print puts each point of the photograph in the frame; empty for an empty photo.
cv::Mat photoToFrame(const cv::Mat& photo, const std::optional<FaceBox>& face, const Pose& pose,
                     const Settings& settings);
// One frame.
cv::Mat renderFrame(const cv::Mat& photo, const std::optional<FaceBox>& face, const Pose& pose,
                    const Settings& settings);

}  // namespace quorvale::attack
