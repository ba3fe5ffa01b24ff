#pragma once
// The owner check's prompt: a modal sheet of the application with the reason, the system's own
// prompt and a hidden field. Asked from the vault's attempt thread, shown on the main thread; the
// typed text is copied once into wiped bytes and the field is cleared. Nothing is kept between asks.

#include <QDialog>
#include <QString>

#include "QuorvaleUnlockCore/storage/OwnerPrompt.h"

class QLabel;
class QLineEdit;

namespace quorvale {

class PasswordSheet final : public QDialog {
 public:
  explicit PasswordSheet(QWidget* parent = nullptr);
  void setTexts(const QString& reason, const QString& prompt);
  QLineEdit& field() { return *field_; }
  QString reasonText() const;
  // The field's text as bytes; the field is emptied.
  SecretBytes takePassword();

  // "Quorvale Unlock wants to <reason>."
  static QString reasonSentence(const std::string& reason);

 private:
  QLabel* reason_;
  QLabel* prompt_;
  QLineEdit* field_;
};

class PasswordSheetPrompt final : public OwnerPrompt {
 public:
  // Blocks the calling thread (never the main thread) until the sheet closes.
  std::optional<SecretBytes> askPassword(const std::string& reason, const std::string& prompt) override;
};

}  // namespace quorvale
