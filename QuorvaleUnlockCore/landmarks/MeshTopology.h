#pragma once
// The numbers of the face mesh's points that the engine reads by name: the face's outline, eye corners
// and lids, lips and nose. "Left" and "right" are the person's own. Fixed by the mesh model.

#include <array>

namespace quorvale::mesh {

inline constexpr int pointCount = 468;

inline constexpr std::array<int, 36> faceOval{10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                              397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                              172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};

inline constexpr int rightEyeOuter = 33, rightEyeInner = 133, rightUpperLid = 159, rightLowerLid = 145;
inline constexpr int leftEyeOuter = 263, leftEyeInner = 362, leftUpperLid = 386, leftLowerLid = 374;
inline constexpr int innerUpperLip = 13, innerLowerLip = 14, mouthRight = 78, mouthLeft = 308;
inline constexpr int rightBrow = 105, leftBrow = 334;
inline constexpr int noseTip = 1, noseBridge = 168, forehead = 10, chin = 152;

}  // namespace quorvale::mesh
