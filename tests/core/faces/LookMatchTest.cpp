// The look's rule: a frame's match counts once the same face matched on enough of the recent frames.

#include <gtest/gtest.h>

#include <string>

#include "QuorvaleUnlockCore/faces/LookMatch.h"

namespace quorvale {
namespace {

// 'A', 'B': the frame matched that face; '-': a face that matched nobody.
std::optional<Uuid> face(char c) {
  if (c == '-') return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = std::uint8_t(c);
  return Uuid(bytes);
}

// What the look recognised after each frame: the face's letter, or '.' for nobody.
std::string run(LookMatch look, const std::string& frames) {
  std::string out;
  for (char c : frames) {
    const auto recognised = look.observe(face(c));
    out += recognised ? (recognised == face('A') ? 'A' : 'B') : '.';
  }
  return out;
}

TEST(LookMatch, NeedsTheSameFaceOnEnoughRecentFrames) {
  struct Case {
    std::size_t required, recent;
    std::string frames, recognised;
  };
  const Case cases[] = {
      {3, 5, "AAAAA", "..AAA"},
      {3, 5, "A-A-A", "....A"},              // gaps are fine while three of five hold
      {3, 5, "A-A--A", "......"},            // the first A has left the window by the third
      {3, 5, "AABAA", "...AA"},              // another face's frame counts for nobody
      {3, 5, "A----A----A", "..........."},  // a stranger's lucky frames, far apart
      {3, 5, "ABABABAB", "....ABAB"},        // each face by its own count
      {3, 5, "AAA-----AA", "..A......."},    // a face that left must build up its count again
      {1, 1, "A-B", "A.B"},                  // the frame's own match: the rule without a look
      {9, 5, "AAAAAA", "....AA"},            // never more than the window
      {0, 0, "A-A", "A.A"},                  // at least one of one
  };
  for (const auto& c : cases) EXPECT_EQ(run(LookMatch(c.required, c.recent), c.frames), c.recognised) << c.frames;
}

TEST(LookMatch, DefaultsToThreeOfFive) {
  const LookMatch look;
  EXPECT_EQ(look.required(), 3u);
  EXPECT_EQ(look.recent(), 5u);
  EXPECT_EQ(run(look, "AA-A"), "...A");
  EXPECT_EQ(run(look, "A--A--A--A--A"), ".............");  // one frame in three never settles
}

}  // namespace
}  // namespace quorvale
