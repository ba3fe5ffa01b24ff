#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "QuorvaleKit/shared/SharedDocument.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Note {
  std::map<std::string, int> counts;
  std::string path;
  TimePoint at = 0;
  std::vector<std::uint8_t> blob;
  friend bool operator==(const Note&, const Note&) = default;
};

void to_json(json& j, const Note& n) {
  j = json{
      {"path", n.path}, {"counts", n.counts}, {"at", CanonicalJson::date(n.at)}, {"blob", CanonicalJson::data(n.blob)}};
}

void from_json(const json& j, Note& n) {
  n.counts = j.at("counts").get<std::map<std::string, int>>();
  n.path = j.at("path").get<std::string>();
  n.at = CanonicalJson::readDate(j.at("at")).value();
  n.blob = CanonicalJson::readData(j.at("blob")).value();
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Whether another open file description can take the document's lock right now.
bool lockIsFree(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class SharedDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SharedDocuments::setNamespace(std::nullopt);
    notifier_ = std::make_shared<InProcessChangeNotifier>(loop_);
    heard_ = notifier_->listen([this](const std::string& key) { keys_.push_back(key); });
  }
  void TearDown() override { SharedDocuments::setNamespace(std::nullopt); }

  fs::path shared() const { return dir_ / "data" / "Quorvale" / "Shared"; }
  std::unique_ptr<SharedDocument<Note>> open(const std::string& name = "notes",
                                             SharedDocument<Note>::Importer importing = {}) {
    return std::make_unique<SharedDocument<Note>>(name, Note{{{"start", 0}}, "", 0, {}}, notifier_, importing);
  }
  std::vector<fs::path> setAsideFiles(const std::string& name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(shared())) {
      if (e.path().filename().string().starts_with(name + " (unreadable ")) out.push_back(e.path());
    }
    return out;
  }

  test::TempDir dir_;
  test::ManualMainLoop loop_;
  std::shared_ptr<InProcessChangeNotifier> notifier_;
  Subscription heard_;
  std::vector<std::string> keys_;
};

TEST_F(SharedDocumentTest, WritesCanonicalBytesWithPrivatePermissions) {
  auto doc = open();
  doc->update([](Note& n) {
    n.counts = {{"zebra", 2}, {"apple", 1}};
    n.path = "a/b";
    n.at = 12.5;
    n.blob = {0xDE, 0xAD};
  });
  EXPECT_EQ(readText(shared() / "notes.json"),
            R"({"revision":1,"value":{"at":12.5,"blob":"3q0=","counts":{"apple":1,"zebra":2},"path":"a\/b"}})");
  EXPECT_EQ(test::fileMode(shared() / "notes.json"), 0600u);
  EXPECT_EQ(test::fileMode(shared() / ".notes.lock"), 0600u);
  EXPECT_EQ(test::fileMode(shared()), 0700u);
  EXPECT_EQ(test::fileMode(shared().parent_path()), 0700u);
  EXPECT_EQ(doc->revision(), 1);
  loop_.runPending();
  EXPECT_EQ(keys_, std::vector<std::string>{"notes"});
  // Only the document, its lock and nothing left over from the atomic replace.
  EXPECT_EQ(std::distance(fs::directory_iterator(shared()), fs::directory_iterator()), 2);
}

TEST_F(SharedDocumentTest, OpeningWithoutFileKeepsFallbackAndCreatesOnlyTheFolder) {
  auto doc = open();
  EXPECT_EQ(doc->value().counts, (std::map<std::string, int>{{"start", 0}}));
  EXPECT_EQ(doc->revision(), 0);
  EXPECT_TRUE(fs::is_directory(shared()));
  EXPECT_TRUE(fs::is_empty(shared()));
}

TEST_F(SharedDocumentTest, ImportWritesRevisionOneWithoutAnnouncing) {
  auto none = open("a", [] { return std::optional<Note>(); });
  EXPECT_FALSE(fs::exists(shared() / "a.json"));
  auto doc = open("b", [] { return std::optional<Note>(Note{{{"old", 7}}, "", 0, {}}); });
  EXPECT_EQ(doc->revision(), 1);
  EXPECT_EQ(doc->value().counts.at("old"), 7);
  EXPECT_NE(readText(shared() / "b.json").find(R"("old":7)"), std::string::npos);
  // Asked only when no readable file exists.
  int asked = 0;
  auto again = open("b", [&] {
    ++asked;
    return std::optional<Note>(Note{{{"newer", 1}}, "", 0, {}});
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(again->value().counts.at("old"), 7);
  loop_.runPending();
  EXPECT_TRUE(keys_.empty());
}

TEST_F(SharedDocumentTest, AnImportGivesWayToAFileWrittenMeanwhile) {
  auto doc = open("c", [&] {
    // Another process creates the document while this one is still importing.
    writeText(SharedDocuments::folder() / "c.json",
              R"({"revision":3,"value":{"at":0,"blob":"","counts":{"theirs":1},"path":""}})");
    return std::optional<Note>(Note{{{"imported", 1}}, "", 0, {}});
  });
  EXPECT_EQ(doc->revision(), 3);
  EXPECT_EQ(doc->value().counts, (std::map<std::string, int>{{"theirs", 1}}));
  EXPECT_NE(readText(doc->url()).find("theirs"), std::string::npos);
}

TEST_F(SharedDocumentTest, UpdatesChangeTheFileNotTheLocalCopy) {
  auto a = open();
  auto b = open();
  a->update([](Note& n) { n.counts["a"] = 1; });
  b->update([](Note& n) { n.counts["b"] = 1; });  // b has not reloaded, yet keeps a's change
  EXPECT_EQ(b->revision(), 2);
  EXPECT_EQ(b->value().counts, (std::map<std::string, int>{{"start", 0}, {"a", 1}, {"b", 1}}));

  // A change that changes nothing writes nothing but adopts the file, telling onChange.
  std::vector<std::pair<Note, Note>> changes;
  a->setOnChange([&](const Note& previous, const Note& current) { changes.emplace_back(previous, current); });
  const std::string before = readText(a->url());
  a->update([](Note&) {});
  loop_.runPending();
  EXPECT_EQ(readText(a->url()), before);
  EXPECT_EQ(a->revision(), 2);
  EXPECT_EQ(a->value(), b->value());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first.counts.count("b"), 0u);
  EXPECT_EQ(changes[0].second.counts.at("b"), 1);
  EXPECT_EQ(keys_, (std::vector<std::string>{"notes", "notes"}));  // the two writes only
  a->update([](Note&) {});
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(SharedDocumentTest, FirstUpdateWritesEvenWhenNothingChanged) {
  auto doc = open();
  doc->update([](Note&) {});
  EXPECT_EQ(doc->revision(), 1);
  EXPECT_TRUE(fs::exists(doc->url()));
  loop_.runPending();
  EXPECT_EQ(keys_.size(), 1u);
}

TEST_F(SharedDocumentTest, AfterTheFileIsDeletedTheChangeAppliesToTheFallback) {
  auto doc = open();
  doc->update([](Note& n) { n.counts["kept"] = 1; });
  doc->update([](Note& n) { n.path = "x"; });
  fs::remove(doc->url());
  doc->update([](Note& n) { n.counts["after"] = 1; });
  EXPECT_EQ(doc->revision(), 1);
  EXPECT_EQ(doc->value().counts, (std::map<std::string, int>{{"start", 0}, {"after", 1}}));
  EXPECT_EQ(doc->value().path, "");
}

TEST_F(SharedDocumentTest, UnreadableFilesAreSetAsideAndTheFallbackUsed) {
  const std::vector<std::string> cases = {
      "{}",
      "",
      R"({"revision":2.5,"value":{"at":0,"blob":"","counts":{},"path":""}})",
      R"({"revision":"3","value":{"at":0,"blob":"","counts":{},"path":""}})",
      R"({"revision":3})",
      R"({"revision":3,"value":{"counts":{}}})",
      "[1,2]",
      "not json",
      // Revisions no 64-bit integer can hold, written as doubles.
      R"({"revision":1e30,"value":{"at":0,"blob":"","counts":{},"path":""}})",
      R"({"revision":-1e30,"value":{"at":0,"blob":"","counts":{},"path":""}})",
      R"({"revision":9.3e18,"value":{"at":0,"blob":"","counts":{},"path":""}})",
      // Nested far deeper than any document: walking it would overflow the stack.
      R"({"revision":1,"value":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  for (const auto& content : cases) {
    SCOPED_TRACE(content.substr(0, 80));
    const fs::path folder = SharedDocuments::folder();
    for (const auto& old : setAsideFiles("notes")) fs::remove(old);
    writeText(folder / "notes.json", content);
    const auto before = static_cast<long long>(::time(nullptr));
    auto doc = open();
    const auto after = static_cast<long long>(::time(nullptr));
    EXPECT_FALSE(fs::exists(folder / "notes.json"));
    const auto moved = setAsideFiles("notes");
    ASSERT_EQ(moved.size(), 1u);
    bool named = false;
    for (long long s = before; s <= after; ++s) {
      named = named || moved[0].filename() == "notes (unreadable " + std::to_string(s) + ").json";
    }
    EXPECT_TRUE(named) << moved[0];
    EXPECT_EQ(readText(moved[0]), content);
    EXPECT_EQ(doc->revision(), 0);
    EXPECT_EQ(doc->value().counts, (std::map<std::string, int>{{"start", 0}}));
    doc->update([](Note& n) { n.path = "fresh"; });
    EXPECT_EQ(doc->revision(), 1);
  }
}

TEST_F(SharedDocumentTest, SettingAsideNeverReplacesAnEarlierSetAsideFile) {
  const fs::path folder = SharedDocuments::folder();
  const auto now = static_cast<long long>(::time(nullptr));
  for (long long s = now; s <= now + 3; ++s)
    writeText(folder / ("notes (unreadable " + std::to_string(s) + ").json"), "older");
  // Two broken files within the same second: each is kept under a name of its own.
  writeText(folder / "notes.json", "broken once");
  auto first = open();
  writeText(folder / "notes.json", "broken twice");
  auto second = open();
  EXPECT_FALSE(fs::exists(folder / "notes.json"));
  std::multiset<std::string> kept;
  for (const auto& p : setAsideFiles("notes")) kept.insert(readText(p));
  EXPECT_EQ(kept, (std::multiset<std::string>{"older", "older", "older", "older", "broken once", "broken twice"}));
  second->update([](Note& n) { n.path = "fresh"; });
  EXPECT_EQ(second->revision(), 1);
}

TEST_F(SharedDocumentTest, AnUnreadableFileThatCannotBeSetAsideIsNeverWrittenOver) {
  const fs::path folder = SharedDocuments::folder();
  // A folder cannot be read as a document, and it is not ours to move.
  fs::create_directory(folder / "notes.json");
  writeText(folder / "notes.json" / "inside", "someone's");
  auto doc = open();
  doc->update([](Note& n) { n.path = "lost"; });
  loop_.runPending();
  EXPECT_EQ(doc->revision(), 0);
  EXPECT_EQ(doc->value().path, "");
  EXPECT_TRUE(keys_.empty());
  EXPECT_EQ(readText(folder / "notes.json" / "inside"), "someone's");
}

TEST_F(SharedDocumentTest, WhatIsNoDocumentFileIsSetAsideWithoutBlockingOrFillingMemory) {
  const fs::path folder = SharedDocuments::folder();
  const std::string big(shared_detail::kMaxDocumentBytes + 1, ' ');
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a link to a good document",
       [&](const fs::path& p) {
         writeText(folder / "elsewhere.json", R"({"revision":5,"value":{"at":0,"blob":"","counts":{},"path":"x"}})");
         fs::create_symlink(folder / "elsewhere.json", p);
       }},
      {"a file larger than any document", [&](const fs::path& p) { writeText(p, big); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& old : setAsideFiles("notes")) fs::remove(old);
    c.make(folder / "notes.json");
    auto doc = open();
    EXPECT_EQ(doc->revision(), 0);
    const auto moved = setAsideFiles("notes");
    EXPECT_EQ(moved.size(), 1u);
    doc->update([](Note& n) { n.path = "fresh"; });
    EXPECT_EQ(doc->revision(), 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "notes.json")));
    fs::remove(folder / "notes.json");
  }
}

TEST_F(SharedDocumentTest, AnUnlockedReaderNeverSetsAsideAFileAWriterIsReplacing) {
  const fs::path folder = SharedDocuments::folder();
  writeText(folder / "notes.json", "half-written by hand");
  // A writer holds the lock; the reader finds the bad file and must wait for it before moving anything.
  const int lockFd = ::open((folder / ".notes.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
  std::unique_ptr<SharedDocument<Note>> reader;
  std::thread opening([&] { reader = std::make_unique<SharedDocument<Note>>("notes", Note{}, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  writeText(folder / "notes.tmp", R"({"revision":7,"value":{"at":0,"blob":"","counts":{"w":1},"path":""}})");
  fs::rename(folder / "notes.tmp", folder / "notes.json");
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  opening.join();
  EXPECT_EQ(reader->revision(), 7);
  EXPECT_EQ(reader->value().counts.at("w"), 1);
  EXPECT_TRUE(setAsideFiles("notes").empty());
}

TEST_F(SharedDocumentTest, ExtraTopLevelKeysAreReadAndDroppedByTheNextWrite) {
  writeText(SharedDocuments::folder() / "notes.json",
            R"({"extra":true,"revision":4,"value":{"at":1,"blob":"","counts":{"x":1},"path":""}})");
  auto doc = open();
  EXPECT_EQ(doc->revision(), 4);
  EXPECT_EQ(doc->value().counts.at("x"), 1);
  doc->update([](Note& n) { n.counts["y"] = 2; });
  EXPECT_EQ(readText(doc->url()), R"({"revision":5,"value":{"at":1,"blob":"","counts":{"x":1,"y":2},"path":""}})");
}

TEST_F(SharedDocumentTest, ReloadTakesAnyOtherRevisionAndIgnoresTheSameOne) {
  auto doc = open();
  doc->update([](Note& n) { n.counts["v"] = 3; });
  doc->update([](Note& n) { n.counts["v"] = 4; });
  int told = 0;
  auto sub = doc->observeValue([&] { ++told; });
  writeText(doc->url(), R"({"revision":2,"value":{"at":0,"blob":"","counts":{"v":99},"path":""}})");
  doc->reload();
  EXPECT_EQ(doc->value().counts.at("v"), 4);
  EXPECT_EQ(told, 0);
  writeText(doc->url(), R"({"revision":1,"value":{"at":0,"blob":"","counts":{"v":1},"path":""}})");
  doc->reload();
  EXPECT_EQ(doc->revision(), 1);
  EXPECT_EQ(doc->value().counts.at("v"), 1);
  EXPECT_EQ(told, 1);
}

TEST_F(SharedDocumentTest, AnnouncementsReloadOnlyTheirOwnDocument) {
  auto writer = open();
  auto reader = open();
  auto other = open("other");
  std::vector<std::pair<Note, Note>> readerChanges;
  int otherChanges = 0;
  reader->setOnChange([&](const Note& p, const Note& c) { readerChanges.emplace_back(p, c); });
  other->setOnChange([&](const Note&, const Note&) { ++otherChanges; });
  int writerTold = 0;
  auto sub = writer->observeValue([&] { ++writerTold; });
  writer->update([](Note& n) { n.counts["w"] = 1; });
  EXPECT_EQ(writerTold, 1);
  EXPECT_EQ(reader->revision(), 0);  // not yet: the announcement is asynchronous
  loop_.runPending();
  EXPECT_EQ(reader->revision(), 1);
  ASSERT_EQ(readerChanges.size(), 1u);
  EXPECT_EQ(readerChanges[0].second.counts.at("w"), 1);
  EXPECT_EQ(otherChanges, 0);
  // The writer hears its own announcement and reload finds its own revision: nobody is told.
  EXPECT_EQ(writerTold, 1);

  // Another document's key, or the same name in another namespace, reloads nothing.
  writeText(reader->url(), R"({"revision":9,"value":{"at":0,"blob":"","counts":{"z":1},"path":""}})");
  notifier_->post("other");
  notifier_->post("ns/notes");
  loop_.runPending();
  EXPECT_EQ(reader->revision(), 1);
  notifier_->post("notes");
  loop_.runPending();
  EXPECT_EQ(reader->revision(), 9);
}

TEST_F(SharedDocumentTest, ObserversAreToldUnderTheLockAndOnChangeAfterIt) {
  auto doc = open();
  std::vector<std::string> events;
  auto sub = doc->observeValue(
      [&] { events.push_back(fmt::format("will {} locked={}", doc->value().path, !lockIsFree(doc->lockURL()))); });
  doc->setOnChange([&](const Note& p, const Note& c) {
    events.push_back(fmt::format("change {}->{} locked={}", p.path, c.path, !lockIsFree(doc->lockURL())));
    // onChange may update the same document: the lock is free again.
    if (c.path == "one") doc->update([](Note& n) { n.path = "two"; });
  });
  doc->update([](Note& n) { n.path = "one"; });
  EXPECT_EQ(events, (std::vector<std::string>{"will  locked=true", "change ->one locked=false", "will one locked=true",
                                              "change one->two locked=false"}));
  EXPECT_EQ(doc->revision(), 2);
}

TEST_F(SharedDocumentTest, FailedWritesKeepEverythingAndAnnounceNothing) {
  auto doc = open();
  doc->update([](Note& n) { n.path = "kept"; });
  loop_.runPending();
  keys_.clear();
  int changes = 0;
  doc->setOnChange([&](const Note&, const Note&) { ++changes; });

  // A value with no JSON form fails at encoding.
  doc->update([](Note& n) { n.at = std::numeric_limits<double>::quiet_NaN(); });
  // A folder where the file should be fails at the replace.
  fs::remove(doc->url());
  fs::create_directory(doc->url());
  doc->update([](Note& n) { n.path = "lost"; });
  loop_.runPending();
  EXPECT_EQ(doc->value().path, "kept");
  EXPECT_EQ(doc->revision(), 1);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(keys_.empty());
  std::size_t leftovers = 0;
  for (const auto& e : fs::directory_iterator(shared()))
    leftovers += e.path().filename().string().starts_with(".notes.json");
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(SharedDocumentTest, WithoutALockTheDocumentIsNotWritten) {
  fs::create_directories(SharedDocuments::folder() / ".notes.lock");
  auto doc = open();
  doc->update([](Note& n) { n.path = "unlocked"; });
  loop_.runPending();
  EXPECT_EQ(doc->revision(), 0);
  EXPECT_EQ(doc->value().path, "");
  EXPECT_TRUE(keys_.empty());
  EXPECT_FALSE(fs::exists(doc->url()));
}

TEST_F(SharedDocumentTest, ALinkOrFifoAtTheLockPathIsReplacedAndTheWriteLocked) {
  const fs::path folder = SharedDocuments::folder();
  const fs::path lockFile = folder / ".notes.lock";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a link to nowhere", [&] { fs::create_symlink(folder / "nowhere", lockFile); }},
      {"a link to another file",
       [&] {
         writeText(folder / "victim", "kept");
         fs::create_symlink(folder / "victim", lockFile);
       }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove(lockFile);
    make();
    auto doc = open();
    bool lockedDuringWrite = false;
    auto sub = doc->observeValue([&] { lockedDuringWrite = !lockIsFree(lockFile); });
    doc->update([](Note& n) { n.path += "+"; });
    EXPECT_TRUE(lockedDuringWrite);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile)));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
  }
  EXPECT_EQ(readText(folder / "victim"), "kept");
}

// Counts per writer: a lost update shows as a count short of what its writer made.
TEST_F(SharedDocumentTest, TwoProcessesLoseNoUpdateWhenTheLockPathWasALink) {
  // Two thousand synced writes: in memory when the machine has a memory file system, so the test stays quick.
  std::optional<test::TempDir> memory;
  if (fs::is_directory("/dev/shm")) {
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> tmpdir = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", "/dev/shm", 1);
    memory.emplace();
    if (tmpdir) {
      ::setenv("TMPDIR", tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    ::setenv("XDG_DATA_HOME", (memory->path() / "data").c_str(), 1);
  }
  const fs::path folder = SharedDocuments::folder();
  fs::create_symlink(folder / "nowhere", folder / ".tally.lock");
  constexpr int kUpdates = 1000;
  std::vector<pid_t> writers;
  for (const char* who : {"a", "b"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SharedDocument<std::map<std::string, int>> doc("tally", {}, nullptr);
      for (int i = 0; i < kUpdates; ++i) doc.update([&](std::map<std::string, int>& counts) { ++counts[who]; });
      ::_exit(doc.revision() > 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SharedDocument<std::map<std::string, int>> doc("tally", {}, nullptr);
  EXPECT_EQ(doc.value(), (std::map<std::string, int>{{"a", kUpdates}, {"b", kUpdates}}));
  EXPECT_EQ(doc.revision(), 2 * kUpdates);
}

TEST_F(SharedDocumentTest, NamespaceIsOneFolderLevelOrNothing) {
  const struct {
    std::optional<std::string> given;
    std::optional<std::string> used;
    std::string key;
    fs::path folder;
  } cases[] = {
      {"t", "t", "t/timers", "t"},
      {"test-42", "test-42", "test-42/timers", "test-42"},
      {"", "", "/timers", ""},
      {"../x", std::nullopt, "timers", ""},
      {"a/b", std::nullopt, "timers", ""},
      {"..", std::nullopt, "timers", ""},
      {".", std::nullopt, "timers", ""},
      {"/abs", std::nullopt, "timers", ""},
      {std::string("a\0b", 3), std::nullopt, "timers", ""},
      {std::nullopt, std::nullopt, "timers", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SharedDocuments::setNamespace(c.given);
    EXPECT_EQ(SharedDocuments::currentNamespace(), c.used);
    EXPECT_EQ(SharedDocuments::changeKey("timers"), c.key);
    const fs::path expected = c.folder.empty() ? shared() : shared() / c.folder;
    EXPECT_EQ(SharedDocuments::folder(), expected);
    auto doc = open("timers");
    keys_.clear();
    doc->update([](Note& n) { n.counts["n"] += 1; });
    loop_.runPending();
    EXPECT_EQ(doc->url(), expected / "timers.json");
    EXPECT_TRUE(fs::exists(expected / "timers.json"));
    EXPECT_EQ(keys_, std::vector<std::string>{c.key});
  }
  // Nothing ever landed outside the shared folder.
  EXPECT_FALSE(fs::exists(shared().parent_path() / "x"));
  EXPECT_FALSE(fs::exists(shared() / "a"));
}

TEST_F(SharedDocumentTest, FolderFollowsXdgDataHomeAndIgnoresARelativeOne) {
  EXPECT_EQ(SharedDocuments::folder(), shared());
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  EXPECT_EQ(SharedDocuments::folder(), dir_ / "home" / ".local" / "share" / "Quorvale" / "Shared");
  EXPECT_TRUE(fs::is_directory(dir_ / "home" / ".local" / "share" / "Quorvale" / "Shared"));
  EXPECT_EQ(test::fileMode(dir_ / "home"), 0700u);
  ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace quorvale
