#include "QuorvaleUnlock/settings/UnlockAcknowledgements.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <algorithm>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlock/settings/SettingsControls.h"
#include "QuorvaleUnlock/settings/UnlockSettingsPalette.h"

#ifndef QUORVALE_BUILD_ACKNOWLEDGEMENTS
#define QUORVALE_BUILD_ACKNOWLEDGEMENTS ""
#endif

namespace quorvale {

namespace fs = std::filesystem;

namespace UnlockAcknowledgements {

std::optional<fs::path> folder() {
  std::error_code ec;
  const fs::path installed =
      fs::path(QCoreApplication::applicationDirPath().toStdString()) / "../share/quorvale-unlock/Acknowledgements";
  if (fs::is_directory(installed, ec)) return installed.lexically_normal();
  const fs::path built(QUORVALE_BUILD_ACKNOWLEDGEMENTS);
  if (!built.empty() && fs::is_directory(built, ec)) return built;
  return std::nullopt;
}

std::vector<Notice> load(const std::optional<fs::path>& where) {
  std::vector<Notice> notices;
  if (!where) return notices;
  std::error_code ec;
  fs::directory_iterator it(*where, ec);
  if (ec) return notices;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (path.extension() != ".txt") continue;
    // Read on the UI thread from a folder a home install leaves writable: a FIFO or device is refused
    // without waiting, and a folder named *.txt or a file past any licence's size is left out.
    const auto bytes = readWholeFile(path, largestNotice, LinkPolicy::follow);
    if (!bytes) continue;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text =
        utf8.decode(QByteArrayView(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
    if (utf8.hasError()) continue;
    notices.push_back({QString::fromStdString(path.stem().string()), text.trimmed()});
  }
  std::sort(notices.begin(), notices.end(), precedes);
  return notices;
}

bool precedes(const Notice& a, const Notice& b) {
  auto rank = [](const QString& file) {
    const auto at = std::find(priority.begin(), priority.end(), file);
    return static_cast<int>(at - priority.begin());
  };
  const int ra = rank(a.file), rb = rank(b.file);
  if (ra != rb) return ra < rb;
  return a.file.toUtf8() < b.file.toUtf8();
}

}  // namespace UnlockAcknowledgements

LicensesSheet::LicensesSheet(std::vector<UnlockAcknowledgements::Notice> notices, QWidget* parent)
    : QDialog(parent, Qt::Sheet), notices_(std::move(notices)) {
  setWindowTitle(QStringLiteral("Open-source licenses"));
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(700, 500);
  setMinimumSize(560, 360);
  setAutoFillBackground(false);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QVBoxLayout();
  header->setContentsMargins(20, 18, 20, 12);
  header->setSpacing(4);
  header->addWidget(new SettingsText(QStringLiteral("Open-source licenses"), HouseFont::font(15, HouseWeight::semibold),
                                     House::ink()));
  header->addWidget(new SettingsText(QStringLiteral("Quorvale Unlock includes open-source code and models. Their "
                                                    "licenses ask for these notices to come with every copy."),
                                     HouseFont::font(12), House::inkSecondary()));
  column->addLayout(header);
  column->addWidget(new SettingsDivider());
  if (notices_.empty()) {
    auto* empty = new QVBoxLayout();
    empty->setContentsMargins(20, 20, 20, 20);
    empty->addWidget(new SettingsText(QStringLiteral("The notices aren\u2019t in this copy of Quorvale Unlock."),
                                      HouseFont::font(12), House::inkSecondary()));
    empty->addStretch(1);
    column->addLayout(empty, 1);
  } else {
    body_ = new QPlainTextEdit();
    body_->setReadOnly(true);
    body_->setFrameShape(QFrame::NoFrame);
    body_->viewport()->setAutoFillBackground(false);
    body_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    body_->setFont(mono);
    body_->document()->setDocumentMargin(20);
    body_->setPlainText(shownText());
    column->addWidget(body_, 1);
  }
  column->addWidget(new SettingsDivider());
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(20, 12, 20, 12);
  footer->addStretch(1);
  auto* done = new HouseButton(QStringLiteral("Done"), HouseButtonStyle::primary());
  done_ = done;
  connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
  footer->addWidget(done);
  column->addLayout(footer);
}

QString LicensesSheet::shownText() const {
  if (notices_.empty()) return QStringLiteral("The notices aren\u2019t in this copy of Quorvale Unlock.");
  QStringList parts;
  for (const auto& n : notices_) parts << n.text;
  return parts.join(QStringLiteral("\n\n") + QString(72, QChar(0x2500)) + QStringLiteral("\n\n"));
}

void LicensesSheet::paintEvent(QPaintEvent*) {
  // Coloured when drawn, so the sheet follows the appearance it is shown in.
  const Appearance a = appearanceOf(this);
  const DynamicColour& surface = UnlockSettingsPalette::acknowledgementsSurface();
  QPainter p(this);
  p.fillRect(rect(), surface.resolve(a));
  if (body_) {
    QPalette palette = body_->palette();
    const QColor ink = House::ink().resolve(a);
    if (palette.color(QPalette::Text) != ink) {
      palette.setColor(QPalette::Base, Qt::transparent);
      palette.setColor(QPalette::Text, ink);
      body_->setPalette(palette);
    }
  }
}

void LicensesSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

LicensesSheet* LicensesSheet::show(QWidget* parent, const std::optional<fs::path>& folder) {
  if (!parent) return nullptr;
  for (auto* open : parent->findChildren<LicensesSheet*>(QString(), Qt::FindDirectChildrenOnly))
    if (open->isVisible()) return nullptr;
  auto* sheet = new LicensesSheet(UnlockAcknowledgements::load(folder), parent);
  sheet->open();
  return sheet;
}

}  // namespace quorvale
