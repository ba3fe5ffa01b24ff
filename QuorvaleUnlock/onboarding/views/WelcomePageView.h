#pragma once
// One page of the welcome window, built from its description and updated in place while its step
// stays current. Presses come out as actions; Return runs the field's submit when the field has
// the focus, else presses the page's enabled primary button, once.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "QuorvaleUnlock/onboarding/views/EnrolmentRing.h"
#include "QuorvaleUnlock/onboarding/views/WelcomePages.h"
#include "QuorvaleUnlock/onboarding/views/WelcomeWidgets.h"

class QVBoxLayout;

namespace quorvale {

class WelcomePageView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int focusDelayMs = 350;

  WelcomePageView(const WelcomePageDescription& description, bool reduceMotion, QWidget* parent = nullptr);
  // A description of the same step: every text, state and button follows it.
  void apply(const WelcomePageDescription& description);
  const WelcomePageDescription& description() const { return description_; }

  // The page's size: its step's width, and its content's height but never less than its minimum.
  QSize pageSize() const;

  UnlockWelcomeButton* button() const { return button_; }
  // The second button, left of the main one (Cancel); hidden when the page has none.
  UnlockWelcomeButton* secondButton() const { return second_; }
  UnlockWelcomeButton* backButton() const { return back_; }
  UnlockWelcomeButton* lineButton() const { return lineButton_; }
  EnrolmentRing* ring() const { return ring_; }
  FieldCard* field() const { return field_; }
  SettingsPicture* picture() const { return picture_; }
  WelcomeAcknowledgement* acknowledgement() const { return acknowledgement_; }
  const std::vector<UnlockCardRow*>& rows() const { return rows_; }
  WelcomeLabel* titleLabel() const { return title_; }
  WelcomeLabel* note() const { return note_; }
  UnlockWelcomeStatus* status() const { return status_; }
  WelcomeSpinner* busy() const { return busy_; }

  // What Return does now; false when it does nothing.
  bool pressReturn();

 signals:
  void action(quorvale::WelcomeAction action);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build(bool reduceMotion);
  void applyLine();
  WelcomePageDescription description_;
  QVBoxLayout* column_ = nullptr;
  WelcomeLabel* title_ = nullptr;
  WelcomeLabel* text_ = nullptr;
  WelcomeLabel* note_ = nullptr;
  UnlockWelcomeStatus* status_ = nullptr;
  UnlockWelcomeButton* lineButton_ = nullptr;
  UnlockWelcomeButton* button_ = nullptr;
  UnlockWelcomeButton* second_ = nullptr;
  UnlockWelcomeButton* back_ = nullptr;
  WelcomeSpinner* busy_ = nullptr;
  EnrolmentRing* ring_ = nullptr;
  FieldCard* field_ = nullptr;
  SettingsPicture* picture_ = nullptr;
  WelcomeAcknowledgement* acknowledgement_ = nullptr;
  std::vector<UnlockCardRow*> rows_;
};

}  // namespace quorvale
