// Fixture for CheckUnusedTest: lines ending in "flagged" are the ones scripts/check-unused must name.
#pragma once
#include <string>

namespace quorvale {

std::string called(const std::string& text);
std::string calledFromTools(const std::string& text);
std::string onlyInTests(const std::string& text);     // flagged
std::string onlyInAComment(const std::string& text);  // flagged
int countDown(int from);                              // flagged
std::string allowedOne(const std::string& text);

class TextBits {
 public:
  TextBits() = default;
  virtual ~TextBits() = default;
  virtual int width() const { return 0; }
  bool operator==(const TextBits&) const = default;
  void calledByName();
  int neverCalled() const { return 1; }  // flagged
  void overloaded(int);
  void overloaded(double);
};

class WideBits : public TextBits {
 public:
  int width() const override { return 2; }
};

struct Stored {
  int value = 0;
};
void to_json(std::string& out, const Stored& stored);

}  // namespace quorvale
