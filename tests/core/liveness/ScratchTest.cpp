#include "QuorvaleUnlockCore/liveness/LivenessAnalyzer.h"
#include "QuorvaleUnlockCore/liveness/LivenessCues.h"
#include "QuorvaleUnlockCore/liveness/DeviceBezelDetector.h"
#include "tests/support/LivenessScenes.h"
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <cmath>
#include <cstdio>
namespace quorvale { namespace {
TEST(Scratch, Print) {
  auto loaded = test::loadFacePhoto(test::facePhotos()[0]);
  test::PretendScorer scorer(0.95F);
  LivenessAnalyzer analyzer;
  for (int i = 0; i < 60; ++i) {
    const double t = i / 30.0;
    test::Pose pose;
    pose.yaw = 0.45 * std::sin(2 * M_PI * t / 2.0);
    pose.pitch = 0.1 * std::sin(2 * M_PI * t / 1.3);
    pose.roll = 0.05 * std::sin(t);
    pose.shift = {10 * t, 5 * std::sin(t)};
    auto scene = test::printScene(*loaded, pose);
    if (i == 10) cv::imwrite("/tmp/wt7tool/print10.png", scene.frame);
    auto crop = test::faceCrop(scene.frame, scene.face.boundingBox);
    auto frame = LivenessFeatures::measure(scene.face, true, scene.frame, crop, &scorer, 100 + t);
    auto snap = analyzer.analyze(frame, std::nullopt);
    auto& r = analyzer.lastPlanarity();
    std::printf("%d pairs %ld ratio %f residual %f motion %f verdict %s dev %f moire %f glare %f/%f dec %d\n", i, r.pairs, r.ratio.value_or(-1), r.residual.value_or(-1), r.motion.value_or(-1), std::string(rawValue(r.verdict)).c_str(), frame.deviceOverlapFraction.value_or(-1), frame.moire ? frame.moire->peakContrast : -1, frame.glare->specularFraction, frame.glare->specularClusterRatio, (int)snap.decision.value.index());
  }
}
TEST(Scratch, Photos) {
  for (const auto& photo : test::facePhotos()) {
    auto loaded = test::loadFacePhoto(photo);
    ASSERT_TRUE(loaded);
    auto crop = test::faceCrop(loaded->image, loaded->face);
    auto cues = ScreenCues::measure(*crop);
    auto dev = DeviceBezelDetector::detect(loaded->image, loaded->face);
    std::printf("%s crop %dx%d moire %f glare %f %f dev %f\n", photo.name.c_str(), crop->cols, crop->rows, cues.moire ? cues.moire->peakContrast : -1, cues.glare->specularFraction, cues.glare->specularClusterRatio, dev.faceOverlapFraction.value_or(-1));
  }
}
}}
