#pragma once
// Ctrl+Q ends the application from any of its windows: the settings and set-up windows, and the
// sheets and questions over them (a modal one included), which the windows' own shortcuts never reach.

#include <QObject>
#include <functional>

class QCoreApplication;

namespace quorvale {

class QuitKey final : public QObject {
 public:
  // Watches every key the application gets for as long as it lives.
  QuitKey(QCoreApplication& app, std::function<void()> quit);
  ~QuitKey() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoreApplication& app_;
  std::function<void()> quit_;
};

}  // namespace quorvale
