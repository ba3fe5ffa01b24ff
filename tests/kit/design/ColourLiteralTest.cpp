// Colours are named tokens of the house registry (HousePalette.cpp): no view writes one as numbers.
// Scans the sources of the design system, the house windows and the application.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The part of a line before a `//` comment; a `//` inside a string ("http://") is kept.
std::string codeOf(const std::string& line) {
  bool inString = false;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == '\\' && inString) {
      ++i;
      continue;
    }
    if (line[i] == '"') inString = !inString;
    if (!inString && line[i] == '/' && line[i + 1] == '/') return line.substr(0, i);
  }
  return line;
}

// Whether a line of C++ writes a colour as a literal: QColor from numbers (constructed, declared
// or from the named makers), a #rrggbb string, a Qt named colour other than transparent, or the
// house's own srgb/whiteAt/blackAt with numbers.
bool writesColourLiteral(const std::string& line) {
  static const std::regex patterns[] = {
      std::regex(R"(\bQColor\s*[({]\s*[0-9.])"),
      std::regex(R"(\bQColor\s+\w+\s*[({]\s*[0-9.])"),
      std::regex(R"(\bQColor::from(Rgb|Rgba|Hsl|Hsv|Cmyk)\w*\s*\(\s*[0-9.])"),
      std::regex(R"(#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?([^0-9A-Za-z_]|$))"),
      std::regex(R"(\bQt::(white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|)"
                 R"(darkMagenta|yellow|darkYellow|gray|darkGray|lightGray|color0|color1)\b)"),
      std::regex(R"(\b(srgb|whiteAt|blackAt)\s*\(\s*[0-9.])"),
  };
  const std::string code = codeOf(line);
  for (const auto& pattern : patterns)
    if (std::regex_search(code, pattern)) return true;
  return false;
}

struct Finding {
  std::string where;  // path:line
  std::string text;
};

std::vector<Finding> scan(const fs::path& root, const std::vector<std::string>& folders,
                          const std::vector<std::string>& excluded) {
  std::vector<Finding> out;
  for (const auto& folder : folders) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const auto ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const std::string relative = fs::relative(file, root).generic_string();
      const bool skip = std::any_of(excluded.begin(), excluded.end(),
                                    [&](const std::string& e) { return relative.rfind(e, 0) == 0; });
      if (skip) continue;
      std::ifstream in(file);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number)
        if (writesColourLiteral(line)) out.push_back({relative + ":" + std::to_string(number), line});
    }
  }
  return out;
}

TEST(ColourLiterals, TheScannerKnowsALiteralFromAName) {
  const struct {
    const char* line;
    bool literal;
  } cases[] = {
      {"  p.fillRect(r, QColor(41, 59, 140));", true},
      {"  QColor c(0, 0, 0);", true},
      {"  const QColor tint{10, 10, 10};", true},
      {"  return QColor::fromRgbF(0.04f, 0.04f, 0.04f);", true},
      {R"(  const char* svg = "<stop stop-color=\"#16215a\"/>";)", true},
      {R"(  label->setStyleSheet("color: #FF8800AA");)", true},
      {"  p.setPen(Qt::white);", true},
      {"  p.fillPath(outline, Qt::black);", true},
      {"  roundedFill(p, tile, 5, srgb(10, 108, 240));", true},
      {"  drawShadow(p, shape, body, 1, blackAt(0.08));", true},
      {"  p.setBrush(whiteAt(.5));", true},
      {"  out.fill(Qt::transparent);", false},
      {"  p.setPen(House::onAccent().resolve(a));", false},
      {"  QColor ink = House::ink().resolve(a);", false},
      {"  QColor c(colour);", false},
      {"  p.setBrush(blackAt(opacity));", false},
      {"#include \"QuorvaleKit/design/HousePalette.h\"", false},
      {"  // was srgb(10, 108, 240) before the accent was one", false},
      {"  const int hexagon = 0xabcdef;", false},
      {"  const QString s = \"#abcdefg\";", false},
      {"  const QString url = \"http://x\"; p.setPen(Qt::white);", true},
  };
  for (const auto& c : cases) EXPECT_EQ(writesColourLiteral(c.line), c.literal) << c.line;
}

TEST(ColourLiterals, NoViewWritesAColourOutsideTheRegistry) {
  const char* sourceDir = std::getenv("QUORVALE_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr) << "CTest passes the source folder in QUORVALE_SOURCE_DIR";
  const fs::path root(sourceDir);
  ASSERT_TRUE(fs::exists(root / "QuorvaleKit/design/HousePalette.cpp")) << root;
  const auto findings = scan(root, {"QuorvaleKit/design", "QuorvaleKit/windows", "QuorvaleUnlock"},
                             {"QuorvaleKit/design/HousePalette.cpp", "QuorvaleUnlock/gallery/"});
  std::ostringstream report;
  for (const auto& f : findings) report << f.where << ": " << f.text << "\n";
  EXPECT_TRUE(findings.empty()) << "colours written outside the registry; name a token instead:\n" << report.str();
}

}  // namespace
