// The one thread pool the networks share: sized to half the cores the process may use at most, and a
// network that moves between the pool and the calling thread gives the same values either way.

#include <sched.h>

#include <cstdlib>
#include <random>

#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

TEST(ModelThreads, HalfTheCoresAtMostAndTheSameValuesOnEither) {
  ::unsetenv("QUORVALE_MODEL_THREADS");
  // Held to four of the machine's cores, as taskset or a container's cpuset would hold it, the pool is
  // sized for those four rather than for the whole machine.
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  cpu_set_t four;
  CPU_ZERO(&four);
  int kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && kept < 4; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    CPU_SET(cpu, &four);
    ++kept;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof(four), &four), 0);
  EXPECT_EQ(ModelThreads::poolSize(), std::max(1, kept / 2));
  ModelThreads::keepOnCaller(true);
  EXPECT_EQ(ModelThreads::count(), 1);

  QUORVALE_REQUIRE(test::modelFilesPresent(), "face model files (run scripts/bootstrap)");
  auto model =
      TfjsGraphModel::load(test::buildModelFolder().files / "facemesh.json", "input_1", {"Identity_2", "Identity_1"});
  ASSERT_TRUE(model.has_value()) << model.error().detail;
  const int dims[] = {1, 3, 192, 192};
  cv::Mat blob(4, dims, CV_32F);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> u(0, 1);
  for (std::size_t i = 0; i < blob.total(); ++i) blob.ptr<float>()[i] = u(random);

  const auto alone = (*model)->predict(blob);
  ModelThreads::keepOnCaller(false);
  const auto shared = (*model)->predict(blob);
  ModelThreads::keepOnCaller(true);
  const auto againAlone = (*model)->predict(blob);
  ASSERT_TRUE(alone && shared && againAlone);
  for (std::size_t o = 0; o < alone->size(); ++o) {
    ASSERT_EQ((*alone)[o].values.size(), (*shared)[o].values.size());
    for (std::size_t i = 0; i < (*alone)[o].values.size(); ++i) {
      EXPECT_NEAR((*alone)[o].values[i], (*shared)[o].values[i],
                  1e-4f * std::max(1.0f, std::abs((*alone)[o].values[i])));
      EXPECT_EQ((*alone)[o].values[i], (*againAlone)[o].values[i]);
    }
  }
  ModelThreads::keepOnCaller(false);
}

}  // namespace
}  // namespace quorvale
