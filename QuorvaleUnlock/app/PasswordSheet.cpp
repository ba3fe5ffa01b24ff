#include "QuorvaleUnlock/app/PasswordSheet.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/QuorvaleMark.h"
#include "QuorvaleKit/windows/HouseSettings.h"

namespace quorvale {

namespace {

QString hex(const QColor& c) { return c.name(QColor::HexArgb); }

// `top` laid over `under`, which is opaque.
QColor over(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  auto mix = [a](double t, double u) { return static_cast<int>(std::lround(t * a + u * (1 - a))); };
  return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

}  // namespace

PasswordSheet::PasswordSheet(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("Quorvale Unlock"));
  // Modal, it would leave Quit out of reach in every other window (and Ctrl+Q with it) until
  // Cancel; the vault's attempt waits for the answer whatever else the user does meanwhile.
  setModal(false);
  setWindowModality(Qt::NonModal);
  // Translucent only outside the rounded corners; the body itself is opaque.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(width);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 26, 28, 22);
  layout->setSpacing(0);
  title_ = new QLabel(QStringLiteral("Quorvale Unlock"), this);
  title_->setFont(HouseFont::font(17, HouseWeight::bold));
  // Room on the left of the name for the application's mark, drawn with the sheet.
  title_->setContentsMargins(markSize + 12, 0, 0, 0);
  title_->setMinimumHeight(markSize);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  reason_ = new QLabel(this);
  reason_->setWordWrap(true);
  reason_->setFont(HouseFont::font(13, HouseWeight::semibold));
  // Why it asks: without this line the sheet looks like any prompt that wants a password.
  detail_ = new QLabel(QStringLiteral("Your login password opens the key, kept in your keyring, that encrypts your "
                                      "saved face and password. The system checks it; this sheet keeps nothing."),
                       this);
  detail_->setWordWrap(true);
  detail_->setFont(HouseFont::font(12));
  prompt_ = new QLabel(this);
  prompt_->setFont(HouseFont::font(12, HouseWeight::medium));
  field_ = new QLineEdit(this);
  hold_.emplace(field_, this);
  field_->setEchoMode(QLineEdit::Password);
  field_->setAttribute(Qt::WA_InputMethodEnabled, false);
  field_->setPlaceholderText(QStringLiteral("Login password"));
  field_->setAccessibleName(QStringLiteral("Login password"));
  field_->setFont(HouseFont::font(13));
  field_->setMinimumHeight(30);
  problem_ = new QLabel(this);
  problem_->setFont(HouseFont::font(12, HouseWeight::medium));
  problem_->setWordWrap(true);
  problem_->hide();
  cancel_ = new HouseButton(QStringLiteral("Cancel"), HouseButtonStyle::secondary(76), this);
  unlock_ = new HouseButton(QStringLiteral("Unlock"), HouseButtonStyle::primary(76), this);
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
  quit->setContext(Qt::WindowShortcut);
  connect(quit, &QShortcut::activated, this, [this] {
    reject();
    emit quitAsked();
  });
  connect(unlock_, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(field_, &QLineEdit::returnPressed, this, [this] {
    if (unlock_->isEnabled()) accept();
  });
  connect(field_, &QLineEdit::textEdited, this, [this] {
    if (!problem_->isHidden()) {
      problem_->hide();
      fitHeight();
    }
  });

  layout->addWidget(title_);
  layout->addSpacing(6);
  layout->addWidget(reason_);
  layout->addSpacing(6);
  layout->addWidget(detail_);
  layout->addSpacing(16);
  layout->addWidget(prompt_);
  layout->addSpacing(6);
  layout->addWidget(field_);
  layout->addSpacing(6);
  layout->addWidget(problem_);
  layout->addSpacing(14);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(unlock_);
  layout->addLayout(buttons);
  // The desktop switched between light and dark: labels styled in the old ink are styled again.
  connect(&AppearanceMonitor::shared(), &AppearanceMonitor::changed, this, [this] { applyLook(); });
  applyLook();
  fitHeight();
}

PasswordSheet::Look PasswordSheet::describe(Appearance a) {
  // The window glass over the plain window colour of the appearance.
  const QColor base = House::opaqueBase().resolve(a);
  Look look;
  look.body = over(House::glassFill().resolve(a), over(House::glassTint().resolve(a), base));
  look.ink = House::ink().resolve(a);
  look.secondary = House::inkSecondary().resolve(a);
  look.warning = House::warningInk().resolve(a);
  look.well = House::well().resolve(a);
  look.stroke = House::moduleStroke().resolve(a);
  look.accent = House::accent().resolve(a);
  return look;
}

void PasswordSheet::fitHeight() {
  layout()->activate();
  const int needed = layout()->totalHeightForWidth(width);
  if (needed > 0 && needed != height()) resize(width, needed);
}

QString PasswordSheet::reasonSentence(const std::string& reason) {
  return QStringLiteral("Quorvale Unlock wants to %1.").arg(QString::fromStdString(reason));
}

void PasswordSheet::setTexts(const QString& reason, const QString& prompt) {
  reason_->setText(reason);
  // PAM's own prompt ("Password: ") says less than the field's label: shown only when it is another.
  const QString trimmed = prompt.trimmed();
  const bool plain = trimmed.isEmpty() || trimmed.compare(QStringLiteral("Password:"), Qt::CaseInsensitive) == 0;
  prompt_->setText(trimmed);
  prompt_->setVisible(!plain);
  fitHeight();
}

void PasswordSheet::setProblem(const QString& problem) {
  problem_->setText(problem);
  problem_->setVisible(!problem.isEmpty());
  fitHeight();
  setChecking(false);
  field_->clear();
  field_->setFocus(Qt::OtherFocusReason);
  if (isVisible()) activateWindow();
}

void PasswordSheet::setChecking(bool checking) {
  // Held by the sheet, not handed to Cancel, whose Return would cancel.
  hold_->setInputEnabled(!checking);
  unlock_->setEnabled(!checking);
  if (!checking) field_->setFocus(Qt::OtherFocusReason);
}

QString PasswordSheet::reasonText() const { return reason_->text(); }

QString PasswordSheet::problemText() const { return problem_->isVisible() ? problem_->text() : QString(); }

SecretBytes PasswordSheet::takePassword() {
  // Shares the field's own buffer (no copy is made of it): wiped in place below, so clearing the
  // field frees no buffer that still holds the password.
  const QString text = field_->text();
  QByteArray utf8 = text.toUtf8();
  SecretBytes bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                                                  static_cast<std::size_t>(utf8.size())));
  OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
  // constData() never detaches: the bytes wiped are the ones the field holds. Text set from a
  // literal lies in read-only data, which is nobody's typing.
  if (!text.isEmpty() && text.data_ptr().isMutable())
    OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  field_->clear();
  return bytes;
}

void PasswordSheet::done(int result) {
  setResult(result);
  // The field is disabled only while an answer is checked.
  if (!field_->isEnabledTo(this) && result == QDialog::Rejected) {
    cancelledWhileChecking_ = true;
    hide();
  }
  emit answered(result == QDialog::Accepted);
}

void PasswordSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.fillPath(continuousRoundedRect(body, cornerRadius), describe(a).body);
  paintWindowRim(p, body, cornerRadius, a);
  const QRect name = title_->geometry();
  QuorvaleMark::paintAppTile(p, QRectF(name.left(), name.center().y() - markSize / 2.0, markSize, markSize),
                             devicePixelRatioF());
}

void PasswordSheet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyLook();
}

void PasswordSheet::showEvent(QShowEvent* event) {
  applyLook();
  QDialog::showEvent(event);
  field_->setFocus(Qt::OtherFocusReason);
}

void PasswordSheet::applyLook() {
  look_ = describe(appearanceOf(this));
  const QString ink = hex(look_.ink);
  for (QLabel* label : {title_, reason_, prompt_}) label->setStyleSheet(QStringLiteral("color: %1;").arg(ink));
  detail_->setStyleSheet(QStringLiteral("color: %1;").arg(hex(look_.secondary)));
  problem_->setStyleSheet(QStringLiteral("color: %1;").arg(hex(look_.warning)));
  const QString sheet = QStringLiteral(
                            "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                            "padding: 4px 9px; selection-background-color: %4; }"
                            "QLineEdit:focus { border: 2px solid %4; padding: 3px 8px; }")
                            .arg(hex(look_.well), ink, hex(look_.stroke), hex(look_.accent));
  if (field_->styleSheet() != sheet) field_->setStyleSheet(sheet);
  update();
}

// The prompt.

namespace {

// Posts `task` to run on the main thread. Qt's queue of posted events orders it after its making by
// locks the thread sanitizer cannot see; this one it can, so the task is made and first run under it.
template <typename Task>
void postToMain(QCoreApplication* app, Task task) {
  static std::mutex posting;
  std::lock_guard posted(posting);
  QMetaObject::invokeMethod(
      app,
      [task = std::move(task)]() mutable {
        { std::lock_guard made(posting); }
        task();
      },
      Qt::QueuedConnection);
}

}  // namespace

struct PasswordSheetPrompt::Shared {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;            // under `lock`
  std::string problem;            // under `lock`: for the next ask
  QPointer<PasswordSheet> sheet;  // main thread only
  QEventLoop* waiting = nullptr;  // main thread only: the loop of the ask in hand
  std::function<void()> quit;     // main thread only

  bool isClosed() {
    std::lock_guard guard(lock);
    return closed;
  }

  void removeSheet() {
    if (!sheet) return;
    PasswordSheet* gone = sheet;
    sheet.clear();
    gone->hide();
    // Inside the ask's own loop the sheet may be on the stack; after the loop, no event would delete it.
    if (waiting) {
      gone->deleteLater();
    } else {
      delete gone;
    }
  }

  // Main thread.
  void close() {
    {
      std::lock_guard guard(lock);
      closed = true;
      problem.clear();
    }
    changed.notify_all();
    if (waiting) waiting->quit();
    removeSheet();
  }

  // Runs `task` on the main thread and waits for it, or until the prompt closes, whichever comes
  // first: a task still queued then never runs. False when it did not run.
  static bool runOnMain(const std::shared_ptr<Shared>& shared, std::function<void()> task) {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    auto ran = std::make_shared<std::optional<bool>>();  // under `lock`
    postToMain(app, [shared, ran, task = std::move(task)] {
      const bool run = !shared->isClosed();
      if (run) task();
      {
        std::lock_guard guard(shared->lock);
        *ran = run;
      }
      shared->changed.notify_all();
    });
    std::unique_lock guard(shared->lock);
    shared->changed.wait(guard, [&] { return ran->has_value() || shared->closed; });
    return ran->value_or(false);
  }
};

PasswordSheetPrompt::PasswordSheetPrompt(std::function<void()> quit) : shared_(std::make_shared<Shared>()) {
  shared_->quit = quit ? std::move(quit) : [] { QCoreApplication::exit(0); };
  // The application's event loop has ended: from here on nothing shown could be answered.
  if (auto* app = QCoreApplication::instance()) {
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak = std::weak_ptr<Shared>(shared_)] {
      if (auto shared = weak.lock()) shared->close();
    });
  }
}

PasswordSheetPrompt::~PasswordSheetPrompt() {
  auto* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    shared_->close();
    return;
  }
  // Let go on the vault's thread: nothing waits, and the sheet goes on the main thread.
  {
    std::lock_guard guard(shared_->lock);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
  if (app) postToMain(app, [shared = shared_] { shared->close(); });
}

void PasswordSheetPrompt::close() { shared_->close(); }

PasswordSheet* PasswordSheetPrompt::sheet() const { return shared_->sheet; }

void PasswordSheetPrompt::turnedDown(const std::string& problem) {
  std::lock_guard guard(shared_->lock);
  shared_->problem = problem;
}

void PasswordSheetPrompt::finished() {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread()) {
    shared_->removeSheet();
  } else {
    Shared::runOnMain(shared_, [shared = shared_] { shared->removeSheet(); });
  }
  std::lock_guard guard(shared_->lock);
  shared_->problem.clear();
}

std::optional<SecretBytes> PasswordSheetPrompt::askPassword(const std::string& reason, const std::string& prompt) {
  auto* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return std::nullopt;  // never block the main thread
  std::string problem;
  {
    std::lock_guard guard(shared_->lock);
    if (shared_->closed) return std::nullopt;
    problem.swap(shared_->problem);
  }
  // Shared with the task, which may outlive this call when the prompt closes first.
  auto answer = std::make_shared<std::optional<SecretBytes>>();
  Shared::runOnMain(shared_, [shared = shared_, answer, reason, prompt, problem] {
    if (shared->sheet && shared->sheet->cancelledWhileChecking()) {
      shared->removeSheet();
      return;
    }
    if (!shared->sheet) {
      shared->sheet = new PasswordSheet();
      // The sheet goes as the cancel is answered, so the quit is queued on the application instead.
      QObject::connect(
          shared->sheet, &PasswordSheet::quitAsked, QCoreApplication::instance(),
          [weak = std::weak_ptr(shared)] {
            if (const auto live = weak.lock()) live->quit();
          },
          Qt::QueuedConnection);
    }
    PasswordSheet* sheet = shared->sheet;
    sheet->setTexts(PasswordSheet::reasonSentence(reason), QString::fromStdString(prompt));
    sheet->setProblem(QString::fromStdString(problem));
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    // Until it is answered, the prompt closes, or the application quits (which ends every event loop).
    QEventLoop wait;
    std::optional<bool> accepted;
    QObject::connect(sheet, &PasswordSheet::answered, &wait, [&](bool yes) {
      accepted = yes;
      wait.quit();
    });
    QObject::connect(sheet, &QObject::destroyed, &wait, &QEventLoop::quit);
    shared->waiting = &wait;
    wait.exec(QEventLoop::DialogExec);
    shared->waiting = nullptr;
    if (!shared->sheet || !accepted) return;
    if (*accepted) {
      std::optional<SecretBytes> taken = sheet->takePassword();
      sheet->setChecking(true);
      std::lock_guard guard(shared->lock);
      *answer = std::move(taken);
    } else {
      // Cancelled: the check ends here, and so does the sheet.
      shared->removeSheet();
    }
  });
  std::lock_guard guard(shared_->lock);
  return std::move(*answer);
}

}  // namespace quorvale
