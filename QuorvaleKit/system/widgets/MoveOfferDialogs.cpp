#include "QuorvaleKit/system/widgets/MoveOfferDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace quorvale {

namespace {
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The box's own setting covers only its main text; the informative text, which carries file and
// folder names, has a label of its own that would read them as rich text.
void showAsPlainText(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  for (auto* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}
}  // namespace

void MoveOfferDialogs::buildOffer(QMessageBox& box, const std::string& message, const std::string& informative) {
  box.setIcon(QMessageBox::Information);
  // Caller text is plain text, never markup.
  box.setText(text(message));
  box.setInformativeText(text(informative));
  showAsPlainText(box);
  auto* move = box.addButton(text(InstallLocation::Texts::moveButton), QMessageBox::AcceptRole);
  move->setObjectName(QStringLiteral("move"));
  box.addButton(text(InstallLocation::Texts::notNowButton), QMessageBox::RejectRole)
      ->setObjectName(QStringLiteral("notNow"));
  box.setDefaultButton(move);
  box.setCheckBox(new QCheckBox(text(InstallLocation::Texts::suppression)));
}

QAbstractButton* MoveOfferDialogs::moveButton(QMessageBox& box) {
  return box.findChild<QAbstractButton*>(QStringLiteral("move"));
}

InstallLocation::OfferAnswer MoveOfferDialogs::askToMove(const std::string& message, const std::string& informative) {
  QMessageBox box;
  buildOffer(box, message, informative);
  if (QApplication::instance() != nullptr) box.activateWindow();
  if (beforeRun) beforeRun(box);
  box.exec();
  const bool move = box.clickedButton() != nullptr && box.clickedButton() == moveButton(box);
  return {move, box.checkBox() != nullptr && box.checkBox()->isChecked()};
}

void MoveOfferDialogs::showFailure(const std::string& message, const std::string& informative) {
  QMessageBox box;
  box.setIcon(QMessageBox::Warning);
  box.setText(text(message));
  box.setInformativeText(text(informative));
  showAsPlainText(box);
  box.addButton(QMessageBox::Ok);
  if (beforeRun) beforeRun(box);
  box.exec();
}

}  // namespace quorvale
