#include "QuorvaleUnlock/settings/SettingsConfirmation.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quorvale {

bool confirmSettingsQuestion(const SettingsConfirmation& question, QWidget* parent) {
  QMessageBox box(parent ? parent : QApplication::activeWindow());
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);  // a face's name is shown as typed
  box.setText(question.title);
  box.setInformativeText(question.message);
  QPushButton* action = box.addButton(question.action, QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == action;
}

}  // namespace quorvale
