#pragma once
// The owner check's prompt: the application's own sheet, in the house look in either appearance.
// It blocks no other window, so Quit stays in reach everywhere; Ctrl+Q in it cancels and quits.
// It names the application and why it asks, takes the login password in a hidden field, and when
// the system turns the password down it stays where it is, says so and asks again with the field
// focused. Asked from the vault's attempt thread, shown on the main thread; the typed text is
// copied once into wiped bytes and the field is cleared. Nothing is kept between checks.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseControls.h"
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

  // The colours the sheet is drawn with in one appearance. The body is opaque: without blur behind
  // it, a window showing through would make its text hard to read.
  struct Look {
    QColor body;
    QColor ink;                   // title, reason and the system's prompt
    QColor secondary;             // why it asks
    QColor warning;               // the problem line
    QColor well, stroke, accent;  // the field
    friend bool operator==(const Look&, const Look&) = default;
  };
  static Look describe(Appearance appearance);

  explicit PasswordSheet(QWidget* parent = nullptr);
  void setTexts(const QString& reason, const QString& prompt);
  // Shown over the field in the warning colour; empty hides it. The field empties and takes the focus.
  void setProblem(const QString& problem);
  // While the system checks an answer: the field and Unlock wait. Cancel hides the sheet; the check in
  // hand goes on (it cannot be called back), but a wrong answer is not asked for again.
  void setChecking(bool checking);
  bool cancelledWhileChecking() const { return cancelledWhileChecking_; }
  QLineEdit& field() { return *field_; }
  // What the sheet was last styled with.
  const Look& look() const { return look_; }
  QLabel& titleLabel() const { return *title_; }
  QLabel& reasonLabel() const { return *reason_; }
  QLabel& problemLabel() const { return *problem_; }
  QString reasonText() const;
  QString problemText() const;
  HouseButton* unlockButton() const { return unlock_; }
  // The field's text as bytes; the field is emptied.
  SecretBytes takePassword();

  // "Quorvale Unlock wants to <reason>."
  static QString reasonSentence(const std::string& reason);

  // Answers without hiding: the sheet stays up while the answer is checked.
  void done(int result) override;

 signals:
  void answered(bool accepted);
  // Ctrl+Q: the sheet has answered none, and the application should end.
  void quitAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyLook();
  // The height its wrapped lines need at the sheet's width, grown or shrunk to it.
  void fitHeight();
  Look look_;
  QLabel* title_;
  QLabel* reason_;
  QLabel* detail_;
  QLabel* problem_;
  QLabel* prompt_;
  QLineEdit* field_;
  std::optional<KeyboardHold> hold_;  // the sheet holds the keyboard while the field is disabled
  HouseButton* cancel_;
  HouseButton* unlock_;
  bool cancelledWhileChecking_ = false;
};

// Made on the main thread, after the application. When the application quits (its event loop has
// ended) or the prompt goes, the prompt closes: the sheet goes, an ask waiting for it answers none
// and later asks answer none at once, so the vault's thread never waits for a main thread that has
// stopped running events, and the vault can be joined.
class PasswordSheetPrompt final : public OwnerPrompt {
 public:
  // `quit` ends the application (Ctrl+Q in the sheet); none ends the event loop.
  explicit PasswordSheetPrompt(std::function<void()> quit = {});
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
