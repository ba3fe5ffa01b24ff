#include "QuorvaleUnlock/onboarding/views/WelcomePageView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "QuorvaleKit/design/HouseFont.h"

namespace quorvale {

namespace P = UnlockWelcomePalette;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Space above the title and above the box, by step.
double titleGap(UnlockOnboardingStep step) {
  switch (step) {
    case UnlockOnboardingStep::welcome:
      return 20;
    case UnlockOnboardingStep::camera:
    case UnlockOnboardingStep::accessibility:
      return 22;
    case UnlockOnboardingStep::enrol:
    case UnlockOnboardingStep::name:
    case UnlockOnboardingStep::password:
    case UnlockOnboardingStep::done:
      return 18;
    default:
      return 0;
  }
}

double boxGap(UnlockOnboardingStep step) {
  switch (step) {
    case UnlockOnboardingStep::security:
      return 18;
    case UnlockOnboardingStep::done:
      return 22;
    default:
      return 20;
  }
}

void addCentred(QVBoxLayout* column, QWidget* widget, double gapAbove) {
  if (gapAbove > 0) column->addSpacing(int(gapAbove));
  column->addWidget(widget, 0, Qt::AlignHCenter);
}

}  // namespace

WelcomePageView::WelcomePageView(const WelcomePageDescription& description, bool reduceMotion, QWidget* parent)
    : QWidget(parent), description_(description) {
  // The page takes the keys its buttons and field leave alone, Return above all; Tab passes it by,
  // as it has no ring to show.
  setFocusPolicy(Qt::ClickFocus);
  build(reduceMotion);
  apply(description);
  if (field_) {
    QPointer<QLineEdit> edit = field_->edit();
    QTimer::singleShot(focusDelayMs, this, [edit] {
      if (edit && edit->isEnabled()) edit->setFocus(Qt::OtherFocusReason);
    });
  }
}

void WelcomePageView::build(bool reduceMotion) {
  const auto& d = description_;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(44, int(d.top), 44, 26);
  column_->setSpacing(0);

  if (d.header == WelcomeHeader::ring) {
    ring_ = new EnrolmentRing(reduceMotion, this);
    ring_->setFixedSize(220, 220);
    addCentred(column_, ring_, 0);
  } else if (d.header != WelcomeHeader::none) {
    addCentred(column_, new WelcomeHeaderView(d.header, reduceMotion, this), 0);
  }
  if (d.picture) {
    picture_ = new SettingsPicture(*d.picture, this);
    connect(picture_->allowButton(), &QAbstractButton::clicked, this,
            [this] { emit action(description_.picture->allow); });
    addCentred(column_, picture_, 0);
  }

  title_ = new WelcomeLabel(q(d.title), 24, HouseWeight::bold, P::ink(), this);
  // Wrapped labels get a fixed width, so the column can ask them their height for it.
  const int column = int(d.width - 88);
  title_->setFixedWidth(column);
  QFont titleFont = title_->font();
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.48);
  title_->setFont(titleFont);
  title_->setAccessibleDescription(QStringLiteral("heading"));
  addCentred(column_, title_, titleGap(d.step));

  text_ = new WelcomeLabel(q(d.text), 13.5, HouseWeight::regular, P::inkTertiary(), this);
  text_->setFixedWidth(std::min(420, column));
  addCentred(column_, text_, 8);

  if (!d.rows.empty() || !d.notices.empty()) {
    auto* box = new UnlockWelcomeCardBox(d.boxWidth, this);
    auto* inner = static_cast<QVBoxLayout*>(box->layout());
    for (const auto& row : d.rows) {
      auto* view = new UnlockCardRow(row, box);
      connect(view, &QAbstractButton::clicked, this, [this, view] { emit action(view->row().action); });
      rows_.push_back(view);
      inner->addWidget(view);
    }
    for (const auto& notice : d.notices) inner->addWidget(new NoticeLine(notice, box));
    addCentred(column_, box, boxGap(d.step));
  }
  if (d.acknowledgement) {
    acknowledgement_ = new WelcomeAcknowledgement(*d.acknowledgement, this);
    connect(acknowledgement_, &QAbstractButton::clicked, this,
            [this] { emit action(WelcomeAction::toggleUnderstood); });
    addCentred(column_, acknowledgement_, 0);
  }
  if (d.field) {
    field_ = new FieldCard(*d.field, this);
    addCentred(column_, field_, 10);
  }

  // The one status or note line, with the enrolment's button beside it.
  auto* lineHolder = new QWidget(this);
  if (d.step == UnlockOnboardingStep::enrol) lineHolder->setMinimumHeight(46 + 16);
  auto* line = new QVBoxLayout(lineHolder);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  note_ = new WelcomeLabel(QString(), 12, HouseWeight::regular, P::inkTertiary(), lineHolder);
  note_->setFixedWidth(std::min(420, column));
  note_->setContentsMargins(0, 12, 0, 0);
  line->addWidget(note_, 0, Qt::AlignHCenter | Qt::AlignTop);
  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(10);
  statusRow->setContentsMargins(0, 16, 0, 0);
  status_ = new UnlockWelcomeStatus(lineHolder);
  statusRow->addStretch(1);
  statusRow->addWidget(status_, 0, Qt::AlignVCenter);
  lineButton_ = new UnlockWelcomeButton({}, lineHolder);
  connect(lineButton_, &QAbstractButton::clicked, this, [this] {
    if (description_.lineButton) emit action(description_.lineButton->action);
  });
  statusRow->addWidget(lineButton_, 0, Qt::AlignVCenter);
  statusRow->addStretch(1);
  line->addLayout(statusRow);
  line->addStretch(1);
  column_->addWidget(lineHolder);

  if (!d.keyCaps.empty()) addCentred(column_, new KeyCapsLine(d.keyCaps, d.keyCapsText, this), 18);

  column_->addStretch(1);
  column_->addSpacing(24);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  back_ = new UnlockWelcomeButton({"Back", WelcomeButtonKind::ghost, true, {}, WelcomeAction::back}, this);
  connect(back_, &QAbstractButton::clicked, this, [this] { emit action(WelcomeAction::back); });
  buttons->addWidget(back_);
  buttons->addStretch(1);
  busy_ = new WelcomeSpinner(16, this);
  buttons->addWidget(busy_, 0, Qt::AlignVCenter);
  second_ = new UnlockWelcomeButton({}, this);
  connect(second_, &QAbstractButton::clicked, this, [this] {
    if (description_.buttons.size() > 1) emit action(description_.buttons[1].action);
  });
  buttons->addWidget(second_);
  button_ = new UnlockWelcomeButton({}, this);
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (!description_.buttons.empty()) emit action(description_.buttons.front().action);
  });
  buttons->addWidget(button_);
  column_->addLayout(buttons);
}

void WelcomePageView::apply(const WelcomePageDescription& d) {
  description_ = d;
  title_->setWrappedText(q(d.title));
  text_->setWrappedText(q(d.text));
  if (picture_ && d.picture) picture_->setPicture(*d.picture);
  for (std::size_t i = 0; i < rows_.size() && i < d.rows.size(); ++i) rows_[i]->setRow(d.rows[i]);
  if (acknowledgement_ && d.acknowledgement) acknowledgement_->setDescription(*d.acknowledgement);
  if (field_ && d.field) field_->setField(*d.field);
  applyLine();
  back_->setVisible(d.showsBack);
  busy_->setVisible(d.busy);
  button_->setVisible(!d.buttons.empty());
  if (!d.buttons.empty()) button_->setDescription(d.buttons.front());
  second_->setVisible(d.buttons.size() > 1);
  if (d.buttons.size() > 1) second_->setDescription(d.buttons[1]);
  if (ring_) ring_->setAccessibleDescription(QString());
}

void WelcomePageView::applyLine() {
  const auto& d = description_;
  const bool isNote = d.line && d.line->kind == WelcomeLineDescription::Kind::note;
  const bool isStatus = d.line && d.line->kind == WelcomeLineDescription::Kind::status;
  note_->setVisible(isNote);
  status_->setVisible(isStatus);
  if (isNote) {
    note_->setWrappedText(q(d.line->text));
    note_->setColour(d.line->problem ? P::warningText() : P::inkTertiary());
  }
  if (isStatus) status_->setLine(*d.line);
  lineButton_->setVisible(d.lineButton.has_value());
  if (d.lineButton) lineButton_->setDescription(*d.lineButton);
}

QSize WelcomePageView::pageSize() const {
  const int width = int(description_.width);
  int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : layout()->sizeHint().height();
  height = std::max(height, layout()->minimumSize().height());
  return {width, std::max(int(description_.minHeight), height)};
}

bool WelcomePageView::pressReturn() {
  if (field_ && field_->edit()->hasFocus()) {
    if (!field_->edit()->isEnabled() || description_.field->submit == WelcomeAction::none) return false;
    emit action(description_.field->submit);
    return true;
  }
  // A ringed button (only Tab gives them the keyboard) is what Return presses; the tick is no button
  // to press: Return there goes on, as it does with nothing ringed.
  if (auto* ringed = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
      ringed && isAncestorOf(ringed) && ringed->isVisible() && ringed->isEnabled() &&
      !qobject_cast<WelcomeAcknowledgement*>(ringed)) {
    ringed->click();
    return true;
  }
  if (button_->isVisible() && button_->isEnabled() && !description_.buttons.empty() &&
      description_.buttons.front().kind == WelcomeButtonKind::primary) {
    button_->click();
    return true;
  }
  return false;
}

void WelcomePageView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    pressReturn();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace quorvale
