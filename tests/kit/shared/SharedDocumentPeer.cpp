// A second process for the cross-process shared document test: appends `count` entries to the document
// "stress", one update each, while listening on the given bus, then reports what it saw as JSON.
// Arguments: <bus address> <label> <count> <ready file> <go file> <result file> <announcements to hear>

#include <QCoreApplication>
#include <QDBusConnection>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorvaleKit/shared/SharedDocument.h"
#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
#include "tests/support/QtTestLoop.h"

using namespace quorvale;

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  const QString address = argv[1];
  const std::string label = argv[2];
  const int count = std::stoi(argv[3]);
  const std::filesystem::path ready = argv[4], go = argv[5], result = argv[6];
  const int expectedHeard = std::stoi(argv[7]);

  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  QDBusConnection bus = QDBusConnection::connectToBus(address, "peer");
  if (!bus.isConnected()) return 3;
  auto notifier = std::make_shared<DBusSharedChangeNotifier>(bus, loop);
  SharedDocument<std::vector<std::string>> doc("stress", {}, notifier);

  int heard = 0;
  bool heardSelf = false;
  auto sub = notifier->listen([&](const std::string& key) {
    if (key == "stress") ++heard;
    if (key == "ping-" + label) heardSelf = true;
  });
  int changes = 0;
  doc.setOnChange([&](const auto&, const auto&) { ++changes; });
  // Hearing its own ping proves the bus delivers to this process before any update starts.
  notifier->post("ping-" + label);
  if (!test::spinUntil([&] { return heardSelf; }, 20)) return 4;
  std::ofstream(ready) << "ready";
  if (!test::spinUntil([&] { return std::filesystem::exists(go); }, 60)) return 5;

  std::vector<std::int64_t> revisions;
  for (int i = 0; i < count; ++i) {
    doc.update([&](std::vector<std::string>& entries) { entries.push_back(label + "-" + std::to_string(i)); });
    revisions.push_back(doc.revision());
    QCoreApplication::processEvents();
  }
  test::spinUntil([&] { return heard >= expectedHeard; }, 60);

  nlohmann::json out{{"revisions", revisions},
                     {"heard", heard},
                     {"changes", changes},
                     {"value", doc.value()},
                     {"revision", doc.revision()}};
  std::ofstream(result) << out.dump();
  return 0;
}
