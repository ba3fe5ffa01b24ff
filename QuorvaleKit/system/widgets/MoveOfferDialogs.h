#pragma once
// The install offer's modal alerts as message boxes: the offer with its "Don't ask again" box,
// and the failure alert.

#include <QMessageBox>
#include <functional>
#include <string>

#include "QuorvaleKit/system/InstallLocation.h"

namespace quorvale {

class MoveOfferDialogs final : public InstallLocation::MovePrompt {
 public:
  InstallLocation::OfferAnswer askToMove(const std::string& message, const std::string& informative) override;
  void showFailure(const std::string& message, const std::string& informative) override;

  // Called with each box before it runs, so a test can answer it.
  std::function<void(QMessageBox&)> beforeRun;

  // The offer's box, built but not run; `move` and `suppress` find its parts.
  static void buildOffer(QMessageBox& box, const std::string& message, const std::string& informative);
  static QAbstractButton* moveButton(QMessageBox& box);
};

}  // namespace quorvale
