#include "QuorvaleKit/foundation/TextBits.h"

namespace quorvale {

std::string called(const std::string& text) { return text; }
std::string calledFromTools(const std::string& text) { return text; }
std::string onlyInTests(const std::string& text) { return text; }
// onlyInAComment(text) once trimmed the text; a comment is no caller.
std::string onlyInAComment(const std::string& text) { return text; }
/* countDown(3) is
   recursive, but calling itself is no use */
int countDown(int from) { return from <= 0 ? 0 : countDown(from - 1); }
std::string allowedOne(const std::string& text) { return text; }
void TextBits::calledByName() {}
void TextBits::overloaded(int) {}
void TextBits::overloaded(double) {}
void to_json(std::string& out, const Stored& stored) { out = std::to_string(stored.value); }

}  // namespace quorvale
