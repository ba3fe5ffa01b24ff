#include "QuorvaleUnlock/app/PasswordSheet.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace quorvale {

PasswordSheet::PasswordSheet(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Quorvale Unlock"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  reason_ = new QLabel(this);
  reason_->setWordWrap(true);
  prompt_ = new QLabel(this);
  field_ = new QLineEdit(this);
  field_->setEchoMode(QLineEdit::Password);
  field_->setAttribute(Qt::WA_InputMethodEnabled, false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(reason_);
  layout->addWidget(prompt_);
  layout->addWidget(field_);
  layout->addWidget(buttons);
}

QString PasswordSheet::reasonSentence(const std::string& reason) {
  return QStringLiteral("Quorvale Unlock wants to %1.").arg(QString::fromStdString(reason));
}

void PasswordSheet::setTexts(const QString& reason, const QString& prompt) {
  reason_->setText(reason);
  prompt_->setText(prompt);
}

QString PasswordSheet::reasonText() const { return reason_->text(); }

SecretBytes PasswordSheet::takePassword() {
  QByteArray utf8 = field_->text().toUtf8();
  SecretBytes bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                                                  static_cast<std::size_t>(utf8.size())));
  OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
  field_->setText(QString(field_->text().size(), QChar(u' ')));
  field_->clear();
  return bytes;
}

std::optional<SecretBytes> PasswordSheetPrompt::askPassword(const std::string& reason, const std::string& prompt) {
  auto* app = QApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return std::nullopt;  // never block the main thread
  std::optional<SecretBytes> answer;
  QMetaObject::invokeMethod(
      app,
      [&] {
        PasswordSheet sheet;
        sheet.setTexts(PasswordSheet::reasonSentence(reason), QString::fromStdString(prompt));
        if (sheet.exec() == QDialog::Accepted) answer = sheet.takePassword();
      },
      Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace quorvale
