#pragma once
// The process-wide now-playing service: feeds from the media bridge's record stream while a view holds a
// demand token and the desktop is in use, merges and orders the sources, and carries the transport.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/media/MediaKeys.h"
#include "QuorvaleKit/media/NowPlayingRecords.h"
#include "QuorvaleKit/media/NowPlayingSource.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

// The transport's commands as the media command numbers.
enum class MediaCommand : std::int64_t {
  play = 0,
  pause = 1,
  toggle = 2,
  next = 4,
  previous = 5,
  skipForward = 17,
  skipBackward = 18,
  seek = 24,
};

// A running stream process as the monitor sees it.
class NowPlayingStream {
 public:
  virtual ~NowPlayingStream() = default;
  // Writes bytes to the process's input and waits until the pipe took them; false when that failed
  // or the process has no input of ours.
  virtual bool write(const std::string& bytes) = 0;
  // Ends our side of its input; a failure is of no interest.
  virtual void closeInput() = 0;
  // Asks the process to end.
  virtual void terminate() = 0;
};

// Starts stream processes. Lines and the end arrive on the main loop, lines batch by batch in the
// order the process printed them.
class NowPlayingLauncher {
 public:
  enum class Kind { bridge, scriptStream };
  struct Handlers {
    std::function<void(std::vector<std::string>)> lines;
    std::function<void(int status, bool exited)> ended;
  };
  virtual ~NowPlayingLauncher() = default;
  // Whether the bridge helper is installed.
  virtual bool hasBridge() const = 0;
  // None when the process could not be launched.
  virtual std::shared_ptr<NowPlayingStream> launch(Kind kind, Handlers handlers) = 0;
};

// On the service template, though the bridge is a stream rather than a paced read: the first demand starts
// it and the last one's going stops it, the activity monitor's pauses stop and restart it too (the template
// tells its service nothing of pauses), what the records show is published through the template, the
// template's pace runs the script passes while no bridge feeds, and artwork decodes on its worker.
class NowPlayingMonitor {
 public:
  // What the views show: the sources in order and the one selected.
  struct Shown {
    std::vector<NowPlayingSource> sources;
    std::optional<std::string> selectedID;
    friend bool operator==(const Shown&, const Shown&) = default;
  };

  struct Platform {
    std::shared_ptr<NowPlayingLauncher> launcher;
    AppNameLookup appName = desktopAppName;
    // Bundle ids of running applications that take player scripts; none on this desktop.
    std::function<std::set<std::string>()> runningPlayerIDs = [] { return std::set<std::string>{}; };
    // Brings an application forward or opens it; false when it cannot.
    std::function<bool(const std::string& appID)> activate;
    // An application's icon; none when it has none.
    std::function<std::optional<QImage>(const std::string& appID)> appIcon;
    // Posts the play key when no player answers over the bus; none posts nothing.
    std::shared_ptr<MediaKeyPosting> keys;
  };

  NowPlayingMonitor(MainLoop& loop, QuorvaleActivity& activity, Platform platform);
  ~NowPlayingMonitor();
  NowPlayingMonitor(const NowPlayingMonitor&) = delete;
  NowPlayingMonitor& operator=(const NowPlayingMonitor&) = delete;

  // The kit context's monitor, on its loop and activity monitor, feeding from the installed bridge
  // helper; made on first ask.
  static NowPlayingMonitor& shared();

  // Published values, main thread; observers are told after each real change, and when awaited artwork is
  // given up.
  const std::vector<NowPlayingSource>& sources() const { return service_.value().sources; }
  const std::optional<std::string>& selectedID() const { return service_.value().selectedID; }
  Subscription observe(std::function<void()> observer) { return changed_.add(std::move(observer)); }

  // Feeds while the token lives and the desktop is in use.
  [[nodiscard]] DemandToken demand() { return service_.demand(); }
  void refresh();
  void stop();
  void updateScriptTimer();
  void poll();
  void update();
  std::optional<NowPlayingSource> selected() const;

  // Records from the stream or a snapshot.
  void handleRecords(const std::vector<std::string>& lines);

  // The transport.
  void send(MediaCommand command, const NowPlayingSource& source);
  void forward(const std::optional<NowPlayingSource>& source = std::nullopt);
  void backward(const std::optional<NowPlayingSource>& source = std::nullopt);
  void seek(double position, const std::optional<NowPlayingSource>& source = std::nullopt);
  void applyLocally(const NowPlayingSource& changed);
  bool sendToBridge(const std::string& line);

  // What the controls do.
  void select(const std::string& id);
  void cycle(std::int64_t step);
  void togglePlayPause(const std::optional<NowPlayingSource>& source = std::nullopt);
  // Asks a player on the bus through the bridge; with none known (or no bridge to take the
  // command), posts the play key into the desktop's input instead.
  void sendPlayPauseKey();
  void activatePlayer(const NowPlayingSource& source);

  // Artwork and icons.
  const std::map<std::string, QImage>& artworks() const { return artworks_; }
  // The image to show for a source: its artwork, or for up to 3 s while new artwork is awaited, the
  // image shown for it before.
  std::optional<QImage> artwork(const NowPlayingSource& source);
  std::optional<QImage> icon(const NowPlayingSource& source);
  void syncArtwork(const std::vector<NowPlayingSource>& sources, TimePoint now);
  void receiveArtwork(const std::string& base64, const std::string& key);
  void restoreArtwork(const std::string& key);
  void keepArtworkData(const QByteArray& bytes, const std::string& key, const QImage& image);
  void showArtwork(const QImage& image, const std::string& key);
  bool hasArtworkData(const std::string& key) const { return artworkData_.contains(key); }
  bool awaitingArtwork(const std::string& key) const { return awaitedArtwork_.contains(key); }
  static constexpr std::size_t kArtworkImages = 12;
  static constexpr std::size_t kArtworkFiles = 64;
  static constexpr Duration kArtworkWait = 3.0;
  // Artwork is decoded at most this many pixels on its longer side; a picture whose header claims
  // more pixels than the count is not decoded at all.
  static constexpr int kArtworkEdge = 600;
  static constexpr qint64 kArtworkLargestPixelCount = 4096LL * 4096;

  // The stream process.
  void startBridge();
  void bridgeEnded(const std::shared_ptr<NowPlayingStream>& process, int status, bool exited);

  // State the feeders share, readable for views and tests.
  const std::optional<NowPlayingSource>& system() const { return system_; }
  const std::vector<NowPlayingSource>& players() const { return players_; }
  const std::map<std::string, NowPlayingSource>& scripted() const { return scripted_; }
  const std::optional<std::string>& systemCurrent() const { return systemCurrent_; }
  bool bridgeRunning() const { return bridgeInput_ != nullptr; }
  bool streamRunning() const { return stream_ != nullptr; }
  bool bridgeFailed() const { return bridgeFailed_; }
  std::int64_t bridgeStops() const { return bridgeStops_; }
  bool restartPending() const { return streamRestart_ != nullptr; }
  bool scriptTimerRunning() const { return scriptPasses_; }
  std::optional<TimePoint> startedAt(const std::string& id) const;

  static constexpr Duration kRestartDelay = 5.0;
  static constexpr Duration kScriptPass = 3.0;
  // While the bridge feeds there is nothing to pass over: the template's timer only idles.
  static constexpr Duration kBridgePace = 3600.0;
  static constexpr Duration kLongRun = 600.0;
  static constexpr std::int64_t kStopsBeforeGivingUp = 3;
  static inline const std::set<int> fatalBridgeStatuses{3, 4, 9};
  static inline const std::vector<std::string> scriptablePlayerIDs{"com.spotify.client", "com.apple.Music"};

 private:
  bool wanted() const;
  void show(std::vector<NowPlayingSource> sources, std::optional<std::string> selectedID);

  MainLoop& loop_;
  QuorvaleActivity& activity_;
  Platform platform_;
  std::optional<NowPlayingSource> system_;
  std::vector<NowPlayingSource> players_;
  std::map<std::string, NowPlayingSource> scripted_;
  std::map<std::string, TimePoint> started_;
  std::optional<std::string> systemCurrent_;
  std::shared_ptr<NowPlayingStream> stream_;
  // The running bridge's input; the stream itself while it is the bridge.
  std::shared_ptr<NowPlayingStream> bridgeInput_;
  bool bridgeFailed_ = false;
  std::int64_t bridgeStops_ = 0;
  TimePoint streamStarted_ = -1e300;
  std::shared_ptr<TimerToken> streamRestart_;
  bool scriptPasses_ = false;
  bool scriptsInFlight_ = false;
  std::map<std::string, QImage> artworks_;
  std::vector<std::string> artworkOrder_;
  std::map<std::string, QByteArray> artworkData_;
  std::vector<std::string> artworkDataOrder_;
  std::set<std::string> restoringArtwork_;
  std::map<std::string, TimePoint> awaitedArtwork_;
  std::map<std::string, QImage> shownArtwork_;
  std::map<std::string, QImage> icons_;
  ObserverList<> changed_;
  LifetimeGuard guard_;
  // Last, so its worker (artwork decoding) is joined before anything its jobs hand back to goes.
  DemandService<Shown> service_;
  Subscription valueWatch_;
  Subscription paused_;
  Subscription woken_;
};

// A colour drawn from artwork, and a colour brought to a usable saturation and brightness.
namespace ArtworkTint {
std::optional<QColor> color(const QImage& image);
std::optional<QColor> adjusted(const QColor& color, bool bright);
}  // namespace ArtworkTint

}  // namespace quorvale
