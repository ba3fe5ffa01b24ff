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
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/media/MediaKeys.h"
#include "QuorvaleKit/media/NowPlayingRecords.h"
#include "QuorvaleKit/media/NowPlayingSource.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandStream.h"
#include "QuorvaleKit/system/PublishedState.h"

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
  struct Handlers {
    std::function<void(std::vector<std::string>)> lines;
    std::function<void(int status, bool exited)> ended;
  };
  virtual ~NowPlayingLauncher() = default;
  // Whether the bridge helper is installed.
  virtual bool hasBridge() const = 0;
  // Starts the bridge helper; none when it could not be launched.
  virtual std::shared_ptr<NowPlayingStream> launch(Handlers handlers) = 0;
};

// A stream, not a paced read: the bridge runs while a view holds a demand token, the desktop is in use and
// no demo stands in (`DemandStream`), what its records show is published as one state, and artwork decodes
// on the monitor's worker.
class NowPlayingMonitor : public PublishedState<NowPlayingMonitor> {
 public:
  // What the views show: the sources in order and the one selected.
  struct Shown {
    std::vector<NowPlayingSource> sources;
    std::optional<std::string> selectedID;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  using State = Shown;

  struct Platform {
    std::shared_ptr<NowPlayingLauncher> launcher;
    AppNameLookup appName = desktopAppName;
    // Brings an application forward or opens it; false when it cannot.
    std::function<bool(const std::string& appID)> activate;
    // An application's icon; none when it has none.
    std::function<std::optional<QImage>(const std::string& appID)> appIcon;
    // Posts the play key when no player answers over the bus; none posts nothing.
    std::shared_ptr<MediaKeyPosting> keys;
  };

  // How the stream fares, for diagnostics and tests.
  struct Feed {
    bool bridgeRunning = false;
    // The same as `bridgeRunning`: the bridge is the only stream there is.
    bool streamRunning = false;
    bool bridgeFailed = false;
    std::int64_t bridgeStops = 0;
    bool restartPending = false;
  };

  NowPlayingMonitor(MainLoop& loop, QuorvaleActivity& activity, Platform platform);
  ~NowPlayingMonitor();
  NowPlayingMonitor(const NowPlayingMonitor&) = delete;
  NowPlayingMonitor& operator=(const NowPlayingMonitor&) = delete;

  // The kit context's monitor, on its loop and activity monitor, feeding from the installed bridge
  // helper; made on first ask.
  static NowPlayingMonitor& shared();

  // demand(), state(), hasPublished(), observe(), setDemo() and demo() come from PublishedState. The state
  // counts as published once the stream has spoken (a record), or once no bridge runs while it is wanted, as
  // nothing else can read the players; observers are also told, with the same state, when awaited artwork
  // comes or is given up.
  const std::vector<NowPlayingSource>& sources() const { return state().sources; }
  const std::optional<std::string>& selectedID() const { return state().selectedID; }
  std::optional<NowPlayingSource> selected() const;
  Feed feed() const;
  // Stops the stream at once, where a withdrawn demand stops it only when the loop turns.
  void stop();

  // The transport.
  void send(MediaCommand command, const NowPlayingSource& source);
  void forward(const std::optional<NowPlayingSource>& source = std::nullopt);
  void backward(const std::optional<NowPlayingSource>& source = std::nullopt);
  void seek(double position, const std::optional<NowPlayingSource>& source = std::nullopt);
  // Writes one command line to the bridge; false when none runs or the write failed.
  bool sendToBridge(const std::string& line);

  // What the controls do; nothing while a demo stands in.
  void select(const std::string& id);
  void cycle(std::int64_t step);
  void togglePlayPause(const std::optional<NowPlayingSource>& source = std::nullopt);
  // Asks a player on the bus through the bridge; with none known (or no bridge to take the
  // command), posts the play key into the desktop's input instead.
  void sendPlayPauseKey();
  void activatePlayer(const NowPlayingSource& source);

  // Artwork and icons.
  // The image to show for a source: its artwork, or for up to 3 s while new artwork is awaited, the
  // image shown for it before.
  std::optional<QImage> artwork(const NowPlayingSource& source);
  std::optional<QImage> icon(const NowPlayingSource& source);
  // The decoded images kept, by key; what the monitor keeps of each, for tests.
  const std::map<std::string, QImage>& artworks() const { return artworks_; }
  bool hasArtworkData(const std::string& key) const { return artworkData_.contains(key); }
  bool awaitingArtwork(const std::string& key) const { return awaitedArtwork_.contains(key); }
  // The records as the stream last gave them, with local changes; for tests.
  const std::vector<NowPlayingSource>& players() const { return players_; }

  static constexpr std::size_t kArtworkImages = 12;
  static constexpr std::size_t kArtworkFiles = 64;
  static constexpr Duration kArtworkWait = 3.0;
  // Artwork is decoded at most this many pixels on its longer side; a picture whose header claims
  // more pixels than the count is not decoded at all.
  static constexpr int kArtworkEdge = 600;
  static constexpr qint64 kArtworkLargestPixelCount = 4096LL * 4096;
  static constexpr Duration kRestartDelay = 5.0;
  static constexpr Duration kLongRun = 600.0;
  static constexpr std::int64_t kStopsBeforeGivingUp = 3;
  static inline const std::set<int> fatalBridgeStatuses{3, 4, 9};

 private:
  // The stream starts or stops as demand, the session and a demo say.
  void running(bool run);
  void startBridge();
  void bridgeEnded(const std::shared_ptr<NowPlayingStream>& process, int status, bool exited);
  void handleRecords(const std::vector<std::string>& lines);
  // Merges and orders what the feeders hold and publishes it; `heard`: the stream has spoken.
  void update(bool heard = false);
  void show(std::vector<NowPlayingSource> sources, std::optional<std::string> selectedID, bool heard = false);
  void applyLocally(const NowPlayingSource& changed);
  // Runs `job` on the worker; what it returns runs on the main thread while the monitor lives.
  void decode(std::function<std::function<void()>()> job);
  void syncArtwork(const std::vector<NowPlayingSource>& sources, TimePoint now);
  void receiveArtwork(const std::string& base64, const std::string& key);
  void restoreArtwork(const std::string& key);
  void keepArtworkData(const QByteArray& bytes, const std::string& key, const QImage& image);
  void showArtwork(const QImage& image, const std::string& key);

  MainLoop& loop_;
  Platform platform_;
  std::vector<NowPlayingSource> players_;
  std::map<std::string, TimePoint> started_;
  std::optional<std::string> systemCurrent_;
  // The running bridge, until its end is heard or it is stopped.
  std::shared_ptr<NowPlayingStream> stream_;
  bool bridgeFailed_ = false;
  std::int64_t bridgeStops_ = 0;
  TimePoint streamStarted_ = -1e300;
  std::shared_ptr<TimerToken> streamRestart_;
  std::map<std::string, QImage> artworks_;
  std::vector<std::string> artworkOrder_;
  std::map<std::string, QByteArray> artworkData_;
  std::vector<std::string> artworkDataOrder_;
  std::set<std::string> restoringArtwork_;
  std::map<std::string, TimePoint> awaitedArtwork_;
  std::map<std::string, QImage> shownArtwork_;
  std::map<std::string, QImage> icons_;
  LifetimeGuard guard_;
  friend PublishedState<NowPlayingMonitor>;
  DemandStream<State> service_;
  // Last, so artwork decoding ends before anything its jobs hand back to goes.
  std::unique_ptr<Worker> worker_;
};

// A colour drawn from artwork, and a colour brought to a usable saturation and brightness.
namespace ArtworkTint {
std::optional<QColor> color(const QImage& image);
std::optional<QColor> adjusted(const QColor& color, bool bright);
}  // namespace ArtworkTint

}  // namespace quorvale
