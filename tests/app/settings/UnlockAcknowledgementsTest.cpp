// The open-source notices read from a real folder: which files count, how they are trimmed and
// ordered, and that nothing unreadable stops the rest from showing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <fstream>

#include "QuorvaleUnlock/settings/UnlockAcknowledgements.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using UnlockAcknowledgements::Notice;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<QString> files(const std::vector<Notice>& notices) {
  std::vector<QString> out;
  for (const auto& n : notices) out.push_back(n.file);
  return out;
}

TEST(UnlockAcknowledgementsTest, PriorityNamesComeFirstThenPlainCharacterOrder) {
  test::TempDir dir;
  for (const char* name : {"Alpha.txt", "MiniFASNet.txt", "zeta.txt", "Zeta.txt", "Face models.txt", "OpenSSL.txt"})
    write(dir / name, std::string("notice of ") + name);
  EXPECT_EQ(
      files(UnlockAcknowledgements::load(dir.path())),
      (std::vector<QString>{QStringLiteral("Face models"), QStringLiteral("MiniFASNet"), QStringLiteral("OpenSSL"),
                            QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("zeta")}));
}

TEST(UnlockAcknowledgementsTest, OnlyReadableUtf8TextFilesWithTheLowerCaseExtensionCount) {
  test::TempDir dir;
  write(dir / "Kept.txt", "\n\n  Copyright 2024 Someone\n\nPermission is granted.\n\n\n\n");
  write(dir / "README.md", "not a notice");
  write(dir / "NOTICE.TXT", "upper-case extension");
  write(dir / "Broken.txt", std::string("bad \xff\xfe bytes"));
  write(dir / ".hidden.txt", "hidden files are listed too");
  fs::create_directory(dir / "Folder.txt");
  const auto notices = UnlockAcknowledgements::load(dir.path());
  EXPECT_EQ(files(notices), (std::vector<QString>{QStringLiteral(".hidden"), QStringLiteral("Kept")}));
  EXPECT_EQ(notices[1].text, QStringLiteral("Copyright 2024 Someone\n\nPermission is granted."));
}

// The folder of a home install is the user's to write in: a FIFO named as a notice must not hold the
// settings window, and a file far larger than any licence is no notice.
TEST(UnlockAcknowledgementsTest, APipeOrAnOversizedFileIsLeftOutWithoutWaiting) {
  test::TempDir dir;
  write(dir / "Kept.txt", "a notice");
  const auto reads = [&] {
    const auto notices = UnlockAcknowledgements::load(dir.path());
    EXPECT_FALSE(notices.empty() || notices.front().file != QStringLiteral("Kept")) << "the notice beside it is shown";
    return std::ranges::count(files(notices), QStringLiteral("Other")) == 1;
  };
  test::expectOutsideFilesRefused(
      {{"a notice", dir / "Other.txt", reads, "text", UnlockAcknowledgements::largestNotice}});
}

TEST(UnlockAcknowledgementsTest, AMissingFolderGivesNoNotice) {
  test::TempDir dir;
  EXPECT_TRUE(UnlockAcknowledgements::load(std::nullopt).empty());
  EXPECT_TRUE(UnlockAcknowledgements::load(dir / "absent").empty());
  write(dir / "plain-file", "x");
  EXPECT_TRUE(UnlockAcknowledgements::load(dir / "plain-file").empty());
}

TEST(UnlockAcknowledgementsTest, TheBuildShipsTheModelNoticesAndLibraryCopyrights) {
  const auto folder = UnlockAcknowledgements::folder();
  ASSERT_TRUE(folder);
  const auto notices = UnlockAcknowledgements::load(folder);
  ASSERT_GE(notices.size(), 3U);
  EXPECT_EQ(notices[0].file, QStringLiteral("Face models"));
  EXPECT_EQ(notices[1].file, QStringLiteral("MiniFASNet"));
  EXPECT_TRUE(notices[1].text.contains(QStringLiteral("Apache")));
  const auto qt = std::find_if(notices.begin(), notices.end(), [](const Notice& n) { return n.file == "Qt"; });
  ASSERT_NE(qt, notices.end());
  EXPECT_TRUE(qt->text.contains(QStringLiteral("The Qt Company")));
}

TEST(LicensesSheetTest, OpensOnceOverAWindowReadsAfreshAndShowsTextsPlainly) {
  test::offscreenApplication();
  test::TempDir dir;
  write(dir / "One.txt", "<b>not bold</b>");
  QWidget parent;
  parent.show();
  auto* sheet = LicensesSheet::show(&parent, dir.path());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(LicensesSheet::show(&parent, dir.path()), nullptr) << "a second sheet over the same window";
  auto* body = sheet->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->toPlainText(), QStringLiteral("<b>not bold</b>"));
  sheet->doneButton()->click();
  EXPECT_FALSE(sheet->isVisible());

  write(dir / "Two.txt", "second");
  sheet = LicensesSheet::show(&parent, dir.path());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->notices().size(), 2U);
  EXPECT_TRUE(sheet->shownText().contains(QStringLiteral("second")));
  sheet->close();

  auto* empty = LicensesSheet::show(&parent, dir / "absent");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->shownText(), QStringLiteral("The notices aren\u2019t in this copy of Quorvale Unlock."));
  empty->close();
}

TEST(LicensesSheetTest, ReturnAndEscapeCloseTheSheet) {
  test::offscreenApplication();
  test::TempDir dir;
  write(dir / "One.txt", "one");
  QWidget parent;
  parent.show();
  for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
    auto* sheet = LicensesSheet::show(&parent, dir.path());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(sheet, &press);
    EXPECT_FALSE(sheet->isVisible()) << key;
  }
}

}  // namespace
}  // namespace quorvale
