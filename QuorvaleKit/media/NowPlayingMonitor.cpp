#include "QuorvaleKit/media/NowPlayingMonitor.h"

#include <algorithm>
#include <limits>

#include "QuorvaleKit/foundation/Overloaded.h"

namespace quorvale {

namespace {
constexpr TimePoint kDistantPast = -std::numeric_limits<double>::infinity();
}

NowPlayingMonitor::NowPlayingMonitor(MainLoop& loop, QuorvaleActivity& activity, Platform platform)
    : loop_(loop),
      platform_(std::move(platform)),
      service_(loop, activity, {.running = [this](bool run) { running(run); }}),
      worker_(std::make_unique<Worker>("kit.now-playing", WorkerPool::compute)) {}

NowPlayingMonitor::~NowPlayingMonitor() { stop(); }

NowPlayingMonitor::Feed NowPlayingMonitor::feed() const {
  return Feed{.bridgeRunning = stream_ != nullptr,
              .streamRunning = stream_ != nullptr,
              .bridgeFailed = bridgeFailed_,
              .bridgeStops = bridgeStops_,
              .restartPending = streamRestart_ != nullptr};
}

void NowPlayingMonitor::show(std::vector<NowPlayingSource> sources, std::optional<std::string> selectedID, bool heard) {
  Shown shown{std::move(sources), std::move(selectedID)};
  if (heard) {
    service_.publishRead(std::move(shown));
  } else {
    service_.publish(std::move(shown));
  }
}

void NowPlayingMonitor::running(bool run) {
  if (run) {
    startBridge();
    return;
  }
  stop();
  update();
}

void NowPlayingMonitor::stop() {
  if (streamRestart_) streamRestart_->cancel();
  streamRestart_.reset();
  if (stream_) {
    // Cleared first, so that its end is not taken for a failure.
    auto process = std::move(stream_);
    stream_.reset();
    process->closeInput();
    process->terminate();
  }
}

std::optional<NowPlayingSource> NowPlayingMonitor::selected() const {
  const auto& sources = this->sources();
  if (const auto& id = selectedID()) {
    for (const auto& source : sources) {
      if (source.id() == *id) return source;
    }
  }
  if (!sources.empty()) return sources.front();
  return std::nullopt;
}

void NowPlayingMonitor::update(bool heard) {
  const auto& sources = this->sources();
  std::optional<std::string> selectedID = this->selectedID();
  std::map<std::string, const NowPlayingSource*> previous;
  for (const auto& source : sources) previous.emplace(source.id(), &source);

  // Without a running bridge nothing reads the players, and only its lines bring any.
  std::vector<NowPlayingSource> merged;
  if (stream_) merged = players_;

  const TimePoint now = loop_.now();
  std::vector<std::string> newStarts;
  for (const auto& source : merged) {
    if (!source.isPlaying) continue;
    const auto id = source.id();
    const auto old = previous.find(id);
    if (old != previous.end() && old->second->isPlaying) continue;
    started_[id] = now;
    newStarts.push_back(id);
  }
  std::optional<std::string> choice;
  if (!newStarts.empty()) {
    if (systemCurrent_ && std::find(newStarts.begin(), newStarts.end(), *systemCurrent_) != newStarts.end())
      choice = *systemCurrent_;
    else
      choice = newStarts.back();
  }

  const auto startOf = [&](const std::string& id) {
    const auto it = started_.find(id);
    return it == started_.end() ? kDistantPast : it->second;
  };
  std::vector<std::pair<std::size_t, NowPlayingSource>> indexed;
  for (std::size_t i = 0; i < merged.size(); ++i) indexed.emplace_back(i, std::move(merged[i]));
  std::sort(indexed.begin(), indexed.end(), [&](const auto& a, const auto& b) {
    const auto aid = a.second.id();
    const auto bid = b.second.id();
    const TimePoint as = startOf(aid);
    const TimePoint bs = startOf(bid);
    if (as != bs) return as > bs;
    if (systemCurrent_) {
      const bool ac = aid == *systemCurrent_;
      const bool bc = bid == *systemCurrent_;
      if (ac != bc) return ac;
    }
    return a.first < b.first;
  });

  std::vector<NowPlayingSource> next;
  next.reserve(indexed.size());
  for (auto& [index, source] : indexed) {
    const auto old = previous.find(source.id());
    if (old != previous.end() && old->second->looksSame(source, now))
      next.push_back(*old->second);
    else
      next.push_back(std::move(source));
  }

  syncArtwork(next, now);

  if (choice) {
    selectedID = choice;
  } else {
    const bool present =
        selectedID && std::any_of(next.begin(), next.end(), [&](const auto& s) { return s.id() == *selectedID; });
    if (!present) {
      selectedID.reset();
      if (!next.empty()) selectedID = next.front().id();
    }
  }
  // Told only when the sources or the selection changed.
  show(std::move(next), std::move(selectedID), heard);
}

void NowPlayingMonitor::handleRecords(const std::vector<std::string>& lines) {
  auto batch = decodeRecords(lines, platform_.appName);
  for (const auto& artwork : batch.artworks) receiveArtwork(artwork.base64, artwork.key);
  if (!batch.latest) return;
  players_ = std::move(batch.latest->players);
  systemCurrent_ = std::move(batch.latest->current);
  update(true);
}

// The transport.

void NowPlayingMonitor::send(MediaCommand command, const NowPlayingSource& source) {
  NowPlayingSource copy = source;
  const TimePoint now = loop_.now();
  copy.elapsed = source.position(now);
  copy.stamp = now;
  switch (command) {
    case MediaCommand::play:
      copy.isPlaying = true;
      break;
    case MediaCommand::pause:
      copy.isPlaying = false;
      break;
    case MediaCommand::toggle:
      copy.isPlaying = !copy.isPlaying;
      break;
    case MediaCommand::skipForward:
    case MediaCommand::skipBackward:
      if (copy.elapsed) {
        double value = command == MediaCommand::skipForward ? *copy.elapsed + copy.skipInterval
                                                            : *copy.elapsed - copy.skipInterval;
        if (!(value > 0)) value = 0;
        if (copy.duration && value > *copy.duration) value = *copy.duration;
        copy.elapsed = value;
      }
      break;
    case MediaCommand::next:
    case MediaCommand::previous:
    case MediaCommand::seek:
      break;
  }
  applyLocally(copy);
  update();
  // Only the bridge reaches the desktop's players; without it the local change stands alone.
  sendToBridge(bridgeCommandLine(copy.origin, static_cast<std::int64_t>(command)));
}

void NowPlayingMonitor::forward(const std::optional<NowPlayingSource>& source) {
  const auto target = source ? source : selected();
  if (!target) return;
  if (target->seeksForSkip()) {
    seek(target->position(loop_.now()).value_or(0) + target->skipInterval, target);
    return;
  }
  const auto command = target->hasTrackCommands()  ? MediaCommand::next
                       : target->hasSkipCommands() ? MediaCommand::skipForward
                                                   : MediaCommand::next;
  send(command, *target);
}

void NowPlayingMonitor::backward(const std::optional<NowPlayingSource>& source) {
  const auto target = source ? source : selected();
  if (!target) return;
  if (target->seeksForSkip()) {
    seek(target->position(loop_.now()).value_or(0) - target->skipInterval, target);
    return;
  }
  const auto command = target->hasTrackCommands()  ? MediaCommand::previous
                       : target->hasSkipCommands() ? MediaCommand::skipBackward
                                                   : MediaCommand::previous;
  send(command, *target);
}

void NowPlayingMonitor::seek(double position, const std::optional<NowPlayingSource>& source) {
  const auto target = source ? source : selected();
  if (!target || !target->canSeek()) return;
  double q = position;
  if (!(q > 0)) q = 0;
  if (q > *target->duration) q = *target->duration;
  NowPlayingSource copy = *target;
  copy.elapsed = q;
  copy.stamp = loop_.now();
  applyLocally(copy);
  update();
  sendToBridge(bridgeSeekLine(copy.origin, q));
}

void NowPlayingMonitor::applyLocally(const NowPlayingSource& changed) {
  std::visit(Overloaded{
                 [&](const NowPlayingSource::Player& player) {
                   for (auto& source : players_) {
                     if (source.id() == player.key) {
                       source = changed;
                       return;
                     }
                   }
                 },
                 // The bridge lists only players; a demo's own source has no feeder to change.
                 [](const NowPlayingSource::System&) {},
             },
             changed.origin);
}

bool NowPlayingMonitor::sendToBridge(const std::string& line) {
  if (!stream_) return false;
  return stream_->write(line + "\n");
}

// What the controls do.

void NowPlayingMonitor::select(const std::string& id) {
  const auto& sources = this->sources();
  if (selectedID() == id) return;
  const bool present = std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.id() == id; });
  if (!present) return;
  show(sources, id);
}

void NowPlayingMonitor::cycle(std::int64_t step) {
  const auto& sources = this->sources();
  if (sources.size() < 2) return;
  const auto current = selected();
  if (!current) return;
  const auto id = current->id();
  const auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id() == id; });
  if (it == sources.end()) return;
  const auto index = static_cast<std::int64_t>(it - sources.begin());
  std::int64_t target = 0;
  if (__builtin_add_overflow(index, step, &target)) return;
  if (target < 0 || target >= static_cast<std::int64_t>(sources.size())) return;
  show(sources, sources[static_cast<std::size_t>(target)].id());
  // Trackpad haptics do not exist on this desktop: the tick is felt nowhere.
}

void NowPlayingMonitor::togglePlayPause(const std::optional<NowPlayingSource>& source) {
  const auto target = source ? source : selected();
  if (!target) {
    sendPlayPauseKey();
    return;
  }
  MediaCommand command = target->isPlaying ? MediaCommand::pause : MediaCommand::play;
  if (target->commands.contains(2) && !target->commands.contains(0)) command = MediaCommand::toggle;
  send(command, *target);
}

void NowPlayingMonitor::sendPlayPauseKey() {
  // The bridge asks the player the desktop names current; it can only when one is on the bus.
  const bool busPlayer = std::any_of(sources().begin(), sources().end(), [](const NowPlayingSource& s) {
    return std::holds_alternative<NowPlayingSource::Player>(s.origin);
  });
  if (busPlayer &&
      sendToBridge(bridgeCommandLine(NowPlayingSource::System{}, static_cast<std::int64_t>(MediaCommand::play))))
    return;
  // The desktop's own media-key handling, or a player without a bus name, takes the key.
  if (platform_.keys) (void)platform_.keys->post(MediaKey::playPause);
}

void NowPlayingMonitor::activatePlayer(const NowPlayingSource& source) {
  if (!source.appID || !platform_.activate) return;
  platform_.activate(*source.appID);
}

// The stream process.

void NowPlayingMonitor::startBridge() {
  if (stream_) return;
  if (streamRestart_) streamRestart_->cancel();
  streamRestart_.reset();
  const bool native = platform_.launcher && platform_.launcher->hasBridge() && !bridgeFailed_;
  streamStarted_ = loop_.now();
  if (native) {
    auto launched = std::make_shared<std::weak_ptr<NowPlayingStream>>();
    NowPlayingLauncher::Handlers handlers{
        // Lines an earlier bridge wrote before it was stopped may still wait on the loop: only the
        // running bridge's count, or a stopped one's players would show again.
        guard_.guarded([this, launched](std::vector<std::string> lines) {
          if (auto process = launched->lock(); process && process == stream_) handleRecords(lines);
        }),
        guard_.guarded([this, launched](int status, bool exited) {
          if (auto process = launched->lock()) bridgeEnded(process, status, exited);
        }),
    };
    auto process = platform_.launcher->launch(std::move(handlers));
    if (process) {
      *launched = process;
      stream_ = process;
      return;
    }
    bridgeFailed_ = true;
  }
  // Nothing else can read the desktop's players: that none shows is the answer.
  update(true);
}

void NowPlayingMonitor::bridgeEnded(const std::shared_ptr<NowPlayingStream>& process, int status, bool exited) {
  if (!process || process != stream_) return;
  stream_.reset();
  const TimePoint now = loop_.now();
  if (now - streamStarted_ > kLongRun) bridgeStops_ = 0;
  bridgeStops_ += 1;
  if ((exited && fatalBridgeStatuses.contains(status)) || bridgeStops_ >= kStopsBeforeGivingUp) bridgeFailed_ = true;
  // Until a restart nothing reads the players: that none shows is the answer.
  update(true);
  // Given up, nothing restarts it: no restart is pending.
  if (bridgeFailed_) return;
  streamRestart_ = loop_.schedule(now + kRestartDelay, 0.5, guard_.guarded([this] {
    streamRestart_.reset();
    if (!service_.isRunning()) return;
    startBridge();
  }));
}

}  // namespace quorvale
