#pragma once
// The open-source notices that travel with every copy: one UTF-8 text file per notice in the
// installed "Acknowledgements" folder, read afresh each time and shown one after another in a
// sheet over the settings window.

#include <QAbstractButton>
#include <QDialog>
#include <QPlainTextEdit>
#include <QString>
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvale {

namespace UnlockAcknowledgements {

struct Notice {
  QString file;  // the file's name without ".txt": its identity and sort key
  QString text;  // trimmed at both ends, the inside as written
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The face models, the anti-spoof networks, the window toolkit that draws the lock-screen island,
// the vision library, and the library that checks update signatures.
inline const std::array<QString, 5> priority{QStringLiteral("Face models"), QStringLiteral("MiniFASNet"),
                                             QStringLiteral("Qt"), QStringLiteral("OpenCV"), QStringLiteral("OpenSSL")};

// A notice file's largest size read; the longest licence shipped is about 140 kB.
inline constexpr std::size_t largestNotice = 2 << 20;

// "<prefix>/share/quorvale-unlock/Acknowledgements" beside the running program; in a build tree,
// the folder the build made. None when neither exists.
std::optional<std::filesystem::path> folder();
// Never fails: an absent or unreadable folder gives no notice; an unreadable file is left out.
std::vector<Notice> load(const std::optional<std::filesystem::path>& folder);
bool precedes(const Notice& a, const Notice& b);

}  // namespace UnlockAcknowledgements

// The notices sheet: header, the texts (plain, selectable), and Done. Escape and Return close it.
class LicensesSheet : public QDialog {
  Q_OBJECT
 public:
  LicensesSheet(std::vector<UnlockAcknowledgements::Notice> notices, QWidget* parent = nullptr);
  // Shows a new sheet over `parent`, reading the folder again; nothing when `parent` already has
  // one open. Returns the sheet shown, if any.
  static LicensesSheet* show(QWidget* parent, const std::optional<std::filesystem::path>& folder);
  const std::vector<UnlockAcknowledgements::Notice>& notices() const { return notices_; }
  QAbstractButton* doneButton() const { return done_; }
  // The text shown: the notices with a rule between them, or the empty line.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<UnlockAcknowledgements::Notice> notices_;
  QAbstractButton* done_;
  QPlainTextEdit* body_ = nullptr;
};

}  // namespace quorvale
