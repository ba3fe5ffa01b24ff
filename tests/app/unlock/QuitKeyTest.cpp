// Ctrl+Q ends the application from any of its windows, a modal question or sheet over them included,
// once per press; other keys pass through.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "QuorvaleUnlock/app/QuitKey.h"
#include "tests/support/OffscreenApplication.h"

namespace quorvale {
namespace {

TEST(QuitKey, CtrlQEndsTheApplicationFromAnyWindowOnce) {
  auto& app = test::offscreenApplication();
  int quits = 0;
  QuitKey key(app, [&quits] { ++quits; });

  QWidget window;
  auto* field = new QLineEdit(&window);
  window.show();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1) << "from a field of a window";
  QTest::keyClick(field, Qt::Key_Q);
  QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(quits, 1) << "other keys pass through";
  EXPECT_EQ(field->text(), QStringLiteral("q")) << "the plain key reached the field";

  // A sheet over the window, modal to it, and a question modal to the whole application, each run in
  // a loop of its own: the key reaches them as it reaches the windows.
  QDialog sheet(&window);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.show();
  QTest::keyClick(&sheet, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 2) << "from a sheet over a window";
  sheet.hide();

  QMessageBox question(QMessageBox::Warning, QStringLiteral("Delete?"), QStringLiteral("Really?"),
                       QMessageBox::Cancel | QMessageBox::Ok, &window);
  QTimer::singleShot(0, &question, [&question] { QTest::keyClick(&question, Qt::Key_Q, Qt::ControlModifier); });
  QTimer::singleShot(0, &question, [&question] { question.reject(); });
  question.exec();
  EXPECT_EQ(quits, 3) << "from a question modal to the application";
}

}  // namespace
}  // namespace quorvale
