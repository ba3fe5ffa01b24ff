#pragma once
// The owner check's prompt: the application's own sheet, in the house look in either appearance.
// It names the application and why it asks, takes the login password in a hidden field, and when
// the system turns the password down it stays where it is, says so and asks again with the field
// focused. Asked from the vault's attempt thread, shown on the main thread; the typed text is
// copied once into wiped bytes and the field is cleared. Nothing is kept between checks.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "QuorvaleUnlockCore/storage/OwnerPrompt.h"

class QLabel;
class QLineEdit;

namespace quorvale {

class HouseButton;

class PasswordSheet final : public QDialog {
  Q_OBJECT
 public:
  static constexpr int width = 400;
  static constexpr double cornerRadius = 18;
  static constexpr int markSize = 36;

  explicit PasswordSheet(QWidget* parent = nullptr);
  void setTexts(const QString& reason, const QString& prompt);
  // Shown over the field in the warning colour; empty hides it. The field empties and takes the focus.
  void setProblem(const QString& problem);
  // While the system checks an answer: the field and Unlock wait, Cancel still works.
  void setChecking(bool checking);
  QLineEdit& field() { return *field_; }
  QString reasonText() const;
  QString problemText() const;
  HouseButton* unlockButton() const { return unlock_; }
  HouseButton* cancelButton() const { return cancel_; }
  // The field's text as bytes; the field is emptied.
  SecretBytes takePassword();

  // "Quorvale Unlock wants to <reason>."
  static QString reasonSentence(const std::string& reason);

  // Answers without hiding: the sheet stays up while the answer is checked.
  void done(int result) override;

 signals:
  void answered(bool accepted);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyLook();
  QLabel* title_;
  QLabel* reason_;
  QLabel* detail_;
  QLabel* problem_;
  QLabel* prompt_;
  QLineEdit* field_;
  HouseButton* cancel_;
  HouseButton* unlock_;
};

// Made on the main thread, after the application. When the application quits (its event loop has
// ended) or the prompt goes, the prompt closes: the sheet goes, an ask waiting for it answers none
// and later asks answer none at once, so the vault's thread never waits for a main thread that has
// stopped running events, and the vault can be joined.
class PasswordSheetPrompt final : public OwnerPrompt {
 public:
  PasswordSheetPrompt();
  ~PasswordSheetPrompt() override;
  // Blocks the calling thread (never the main thread) until the sheet is answered or the prompt
  // closes. After a wrong answer the same sheet asks again, in place.
  std::optional<SecretBytes> askPassword(const std::string& reason, const std::string& prompt) override;
  void turnedDown(const std::string& problem) override;
  void finished() override;
  // Main thread only; also done when the application quits.
  void close();

  // The sheet now up; main thread only.
  PasswordSheet* sheet() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<QObject> context_;  // ends the quit connection with the prompt
};

}  // namespace quorvale
