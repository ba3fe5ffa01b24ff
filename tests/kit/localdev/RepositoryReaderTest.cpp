#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "QuorvaleKit/localdev/Repositories.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Kind = RepositoryChangeKind;
using Staging = RepositoryChange::Staging;
using Problem = RepositoryProblem::Kind;

// Real git repositories built in the test, with a fixed identity and no user configuration.
class GitRig {
 public:
  GitRig() {
    const auto found = test::findProgram("git");
    if (found) git_ = found->string();
    env_ = DevTool::environment({{"GIT_CONFIG_GLOBAL", "/dev/null"},
                                 {"GIT_CONFIG_NOSYSTEM", "1"},
                                 {"GIT_AUTHOR_NAME", "Tester"},
                                 {"GIT_AUTHOR_EMAIL", "tester@example.invalid"},
                                 {"GIT_COMMITTER_NAME", "Tester"},
                                 {"GIT_COMMITTER_EMAIL", "tester@example.invalid"},
                                 {"LC_ALL", "C"}});
  }
  bool ok() const { return !git_.empty(); }
  const std::string& git() const { return git_; }

  // Runs git in `folder`; the test fails when git does.
  std::string run(const fs::path& folder, std::vector<std::string> args, bool mayFail = false) {
    args.insert(args.begin(), {"-C", folder.string()});
    const auto r = DevTool::run(git_, args, env_, std::nullopt, 30);
    EXPECT_TRUE(r.has_value());
    if (!r) return {};
    if (!mayFail) {
      EXPECT_TRUE(r->succeeded()) << args[2] << ": " << r->errors;
    }
    return r->output;
  }
  fs::path init(const fs::path& folder) {
    fs::create_directories(folder);
    run(folder, {"init", "-q", "-b", "main"});
    return folder;
  }
  void commit(const fs::path& folder, const std::string& file, const std::string& text) {
    write(folder / file, text);
    run(folder, {"add", "--", file});
    run(folder, {"commit", "-q", "-m", "change " + file});
  }
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

 private:
  std::string git_;
  DevTool::Environment env_;
};

TEST(RepositoryReaderTest, LocatesGitOnTheGivenSearchPathOnly) {
  test::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "other");
  GitRig::write(dir / "bin" / "git", "#!/bin/sh\n");
  ::chmod((dir / "bin" / "git").c_str(), 0755);
  GitRig::write(dir / "other" / "git", "not executable");
  const std::string bin = (dir / "bin").string();
  const std::string other = (dir / "other").string();
  EXPECT_EQ(RepositoryReader::locateGit(other + "::" + bin), bin + "/git");
  EXPECT_EQ(RepositoryReader::locateGit(other), std::nullopt);
  EXPECT_EQ(RepositoryReader::locateGit(""), std::nullopt);
  // A relative entry is never used, even when it would name an executable.
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(RepositoryReader::locateGit("bin"), std::nullopt);
  fs::current_path(cwd);
}

TEST(RepositoryReaderTest, GitEnvironmentSilencesPromptsAndDropsRepositorySelectors) {
  const auto& changes = RepositoryReader::gitEnvironmentChanges();
  EXPECT_EQ(changes.at("GIT_TERMINAL_PROMPT"), "0");
  EXPECT_EQ(changes.at("LC_ALL"), "C");
  const auto& env = RepositoryReader::gitEnvironment();
  for (const char* gone : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_PREFIX"})
    EXPECT_FALSE(env.contains(gone));
  EXPECT_EQ(env.at("GIT_EDITOR"), ":");
  EXPECT_EQ(env.at("GIT_ASKPASS"), "");
}

TEST(RepositoryReaderTest, StagedUnstagedAndUntrackedChanges) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  const auto repo = rig.init(dir / "work");
  rig.commit(repo, "a.txt", "one\n");
  rig.commit(repo, "b.txt", "two\n");
  GitRig::write(repo / "a.txt", "one changed\n");  // unstaged
  GitRig::write(repo / "c.txt", "new\n");
  rig.run(repo, {"add", "c.txt"});                      // staged
  GitRig::write(repo / "c.txt", "new, then edited\n");  // and then partly
  rig.run(repo, {"rm", "-q", "b.txt"});                 // staged deletion
  GitRig::write(repo / "notes dir" / "x.md", "x");      // untracked folder

  const auto state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
  ASSERT_FALSE(state.problem) << state.problem->message;
  ASSERT_TRUE(state.status);
  const auto& s = *state.status;
  EXPECT_TRUE(state.read);
  EXPECT_EQ(s.branch, "main");
  ASSERT_TRUE(s.head);
  EXPECT_EQ(s.head->size(), 40u);
  EXPECT_EQ(s.changeCount, 4);
  EXPECT_EQ(s.untrackedCount, 1);
  std::map<std::string, std::pair<Kind, Staging>> seen;
  for (const auto& c : s.changes) seen[c.path] = {c.kind, c.staging};
  EXPECT_EQ(seen["a.txt"], std::pair(Kind::modified, Staging::none));
  EXPECT_EQ(seen["b.txt"], std::pair(Kind::deleted, Staging::fully));
  EXPECT_EQ(seen["c.txt"], std::pair(Kind::added, Staging::partly));
  EXPECT_EQ(seen["notes dir/"], std::pair(Kind::untracked, Staging::none));
  EXPECT_EQ(state.gitFolder, fs::canonical(repo / ".git").string());
  EXPECT_EQ(state.operation, std::nullopt);
  EXPECT_EQ(state.standing()->title("origin"), "4 changes to commit");
  EXPECT_EQ(RepositoryReader::topFolder((repo / "notes dir").string(), rig.git()), fs::canonical(repo).string());
}

TEST(RepositoryReaderTest, AheadBehindUnpublishedAndGoneAgainstARealRemote) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  fs::create_directories(dir / "remote.git");
  rig.run(dir / "remote.git", {"init", "-q", "--bare", "-b", "main"});
  const auto mine = rig.init(dir / "mine");
  rig.run(mine, {"remote", "add", "origin", (dir / "remote.git").string()});
  rig.commit(mine, "a.txt", "a\n");

  // Remotes but no upstream: unpublished.
  auto state = RepositoryReader::read(mine.string(), rig.git(), std::nullopt);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.status->remotes, std::vector<std::string>{"origin"});
  EXPECT_EQ(state.standing()->kind, RepositoryStanding::Kind::unpublished);

  rig.run(mine, {"push", "-q", "-u", "origin", "main"});
  state = RepositoryReader::read(mine.string(), rig.git(), state.gitFolder);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.status->upstream, "origin/main");
  EXPECT_TRUE(state.status->remotes.empty());  // an upstream means the remotes are not asked for
  EXPECT_EQ(state.standing()->kind, RepositoryStanding::Kind::upToDate);

  // Someone else pushes two commits; we commit one of our own.
  rig.run(dir.path(), {"clone", "-q", (dir / "remote.git").string(), (dir / "theirs").string()});
  rig.commit(dir / "theirs", "t1.txt", "1\n");
  rig.commit(dir / "theirs", "t2.txt", "2\n");
  rig.run(dir / "theirs", {"push", "-q", "origin", "main"});
  rig.commit(mine, "m.txt", "m\n");
  rig.run(mine, {"fetch", "-q"});
  state = RepositoryReader::read(mine.string(), rig.git(), state.gitFolder);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.status->ahead, 1);
  EXPECT_EQ(state.status->behind, 2);
  EXPECT_TRUE(state.status->compared);
  EXPECT_EQ(state.standing()->title("origin"), "1 to push, 2 to pull");

  // The upstream branch is deleted on the remote.
  rig.run(mine, {"push", "-q", "origin", "main:side"});
  rig.run(mine, {"branch", "-q", "--set-upstream-to", "origin/side"});
  rig.run(dir / "theirs", {"push", "-q", "origin", "--delete", "side"});
  rig.run(mine, {"fetch", "-q", "--prune"});
  state = RepositoryReader::read(mine.string(), rig.git(), state.gitFolder);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.status->upstream, "origin/side");
  EXPECT_FALSE(state.status->compared);
  const auto standing = state.standing();
  EXPECT_EQ(standing->kind, RepositoryStanding::Kind::gone);
  EXPECT_EQ(standing->title(state.status->remoteName()), "Gone from origin");
}

TEST(RepositoryReaderTest, FreshDetachedAndCommittedRepositories) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  const auto repo = rig.init(dir / "fresh");
  auto state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.status->branch, "main");
  EXPECT_EQ(state.status->head, std::nullopt);
  EXPECT_EQ(state.standing()->title(""), "No commits yet");

  rig.commit(repo, "a.txt", "a\n");
  state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
  EXPECT_EQ(state.standing()->title(""), "All committed");

  rig.commit(repo, "b.txt", "b\n");
  rig.run(repo, {"remote", "add", "origin", "/nowhere"});
  rig.run(repo, {"checkout", "-q", "--detach", "HEAD~1"});
  state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.status->branch, std::nullopt);
  EXPECT_TRUE(state.status->remotes.empty());  // a detached head never asks for remotes
  EXPECT_EQ(state.status->place(), state.status->head->substr(0, 7));
  EXPECT_EQ(state.standing()->kind, RepositoryStanding::Kind::detached);
  EXPECT_EQ(state.standing()->title(""), "Not on a branch");
}

TEST(RepositoryReaderTest, MergeConflictIsAnOperationWithConflicts) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  const auto repo = rig.init(dir / "conflict");
  rig.commit(repo, "shared.txt", "base\n");
  rig.run(repo, {"checkout", "-q", "-b", "other"});
  rig.commit(repo, "shared.txt", "theirs\n");
  rig.run(repo, {"checkout", "-q", "main"});
  rig.commit(repo, "shared.txt", "ours\n");
  rig.run(repo, {"merge", "-q", "other"}, /*mayFail=*/true);

  const auto state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
  ASSERT_TRUE(state.status);
  EXPECT_EQ(state.operation, RepositoryOperation::merging);
  EXPECT_EQ(state.status->conflictCount, 1);
  ASSERT_FALSE(state.status->changes.empty());
  EXPECT_EQ(state.status->changes[0], (RepositoryChange{"shared.txt", Kind::conflicted, Staging::none, {}}));
  const auto standing = *state.standing();
  EXPECT_EQ(standing.kind, RepositoryStanding::Kind::operation);
  EXPECT_EQ(standing.title(""), "1 conflict to fix");
  EXPECT_EQ(standing.symbolName(), "arrow.triangle.merge");
  EXPECT_TRUE(standing.needsAttention());
}

TEST(RepositoryReaderTest, FoldersThatCannotBeReadGiveProblems) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  fs::create_directories(dir / "plain");
  GitRig::write(dir / "a-file", "x");
  fs::create_directories(dir / "bare.git");
  rig.run(dir / "bare.git", {"init", "-q", "--bare"});
  // A folder named like an option is still only a folder.
  fs::create_directories(dir / "--version");

  struct Case {
    fs::path folder;
    std::string git;
    RepositoryProblem problem;
  };
  const std::vector<Case> cases = {
      {dir / "deleted", rig.git(), RepositoryProblem::of(Problem::missing)},
      {dir / "a-file", rig.git(), RepositoryProblem::of(Problem::missing)},
      {dir / "plain", rig.git(), RepositoryProblem::of(Problem::notRepository)},
      {dir / "bare.git", rig.git(), RepositoryProblem::failed("It’s a bare repository, with no files to show")},
      {dir / "plain", (dir / "no-such-git").string(), RepositoryProblem::of(Problem::noGit)},
  };
  for (const auto& c : cases) {
    const auto state = RepositoryReader::read(c.folder.string(), c.git, std::nullopt);
    EXPECT_EQ(state.problem, c.problem) << c.folder;
    EXPECT_EQ(state.status, std::nullopt);
    EXPECT_EQ(state.gitFolder, std::nullopt);
    EXPECT_TRUE(state.read);
    EXPECT_EQ(state.standing(), std::nullopt);
  }
  const auto dashed = RepositoryReader::read("--version", rig.git(), std::nullopt);
  EXPECT_EQ(dashed.problem, RepositoryProblem::of(Problem::missing));  // relative to the test's folder, not an option
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(RepositoryReader::read("--version", rig.git(), std::nullopt).problem,
            RepositoryProblem::of(Problem::notRepository));
  fs::current_path(cwd);
  EXPECT_EQ(RepositoryReader::topFolder((dir / "plain").string(), rig.git()), std::nullopt);
}

TEST(RepositoryReaderTest, ARepositoryOwnedByAnotherUserIsNotTrusted) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  QUORVALE_REQUIRE(::getuid() == 0, "root, to give a repository to another user");
  test::TempDir dir;
  const auto repo = rig.init(dir / "theirs");
  rig.commit(repo, "a.txt", "a\n");
  for (const auto& entry : fs::recursive_directory_iterator(repo))
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(repo.c_str(), 65534, 65534), 0);
  const auto state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
  EXPECT_EQ(state.problem, RepositoryProblem::failed("Git doesn’t trust this folder, as another user owns it"));
}

TEST(RepositoryReaderTest, HandedBackGitFolderSkipsTheLookupAndDrivesTheOperation) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  const auto repo = rig.init(dir / "r");
  rig.commit(repo, "a.txt", "a\n");
  // A stand-in git folder with a rebase and a merge marker: the handed-back folder is the one looked at.
  fs::create_directories(dir / "markers" / "rebase-merge");
  GitRig::write(dir / "markers" / "MERGE_HEAD", "x");
  const auto state = RepositoryReader::read(repo.string(), rig.git(), (dir / "markers").string());
  EXPECT_EQ(state.gitFolder, (dir / "markers").string());
  EXPECT_EQ(state.operation, RepositoryOperation::rebasing);
}

// Each case is a working copy that did not come from us: its own settings name a program that
// would leave a marker file. Reading it must never run that program; it is read, or left unread
// with a reason.
TEST(RepositoryReaderTest, ProgramsARepositoryNamesAreNeverRun) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  const auto marker = dir / "marker";
  const std::string touch = "touch '" + marker.string() + "'";
  enum class Outcome { read, refused, failed };
  struct Case {
    std::string name;
    std::function<void(const fs::path& repo)> arm;
    Outcome outcome;
  };
  const auto config = [&rig](const fs::path& repo, const std::string& key, const std::string& value) {
    rig.run(repo, {"config", key, value});
  };
  const auto filtered = [&](const fs::path& repo) {
    GitRig::write(repo / ".gitattributes", "*.txt filter=evil diff=evil\n");
    rig.run(repo, {"add", ".gitattributes"});
    rig.run(repo, {"commit", "-q", "-m", "attributes"});
  };
  const std::vector<Case> cases = {
      {"file-system monitor", [&](const fs::path& r) { config(r, "core.fsmonitor", touch); }, Outcome::read},
      {"clean filter",
       [&](const fs::path& r) {
         filtered(r);
         config(r, "filter.evil.clean", touch + "; cat");
       },
       Outcome::refused},
      {"process filter",
       [&](const fs::path& r) {
         filtered(r);
         config(r, "filter.evil.process", touch);
       },
       Outcome::refused},
      {"filter in an included file",
       [&](const fs::path& r) {
         filtered(r);
         GitRig::write(r / ".git" / "more.config", "[filter \"evil\"]\n\tclean = " + touch + "; cat\n");
         config(r, "include.path", "more.config");
       },
       Outcome::refused},
      {"filter in the working tree's own settings",
       [&](const fs::path& r) {
         filtered(r);
         config(r, "extensions.worktreeConfig", "true");
         rig.run(r, {"config", "--worktree", "filter.evil.clean", touch + "; cat"});
       },
       Outcome::refused},
      {"hooks",
       [&](const fs::path& r) {
         for (const char* hook : {"post-index-change", "reference-transaction", "pre-auto-gc", "post-checkout"}) {
           GitRig::write(r / "hooks" / hook, "#!/bin/sh\n" + touch + "\n");
           ::chmod((r / "hooks" / hook).c_str(), 0755);
           fs::copy_file(r / "hooks" / hook, r / ".git" / "hooks" / hook, fs::copy_options::overwrite_existing);
         }
         config(r, "core.hooksPath", (r / "hooks").string());
       },
       Outcome::read},
      {"external diff and text conversion",
       [&](const fs::path& r) {
         filtered(r);
         config(r, "diff.external", touch);
         config(r, "diff.evil.textconv", touch);
         config(r, "diff.evil.command", touch);
       },
       Outcome::read},
      {"pagers and editors",
       [&](const fs::path& r) {
         config(r, "pager.status", touch);
         config(r, "core.pager", touch);
         config(r, "core.editor", touch);
       },
       Outcome::read},
      {"lazy fetch through a command address",
       [&](const fs::path& r) {
         GitRig::write(r / "d" / "b.txt", "b\n");
         rig.run(r, {"add", "d/b.txt"});
         const auto tree = rig.run(r, {"rev-parse", "HEAD:d"}).substr(0, 40);
         fs::remove(r / ".git" / "objects" / tree.substr(0, 2) / tree.substr(2));
         config(r, "core.repositoryformatversion", "1");
         config(r, "extensions.partialClone", "origin");
         config(r, "remote.origin.promisor", "true");
         config(r, "remote.origin.url", "ext::sh -c touch% " + marker.string());
         config(r, "protocol.ext.allow", "always");
       },
       Outcome::failed},
      {"lazy fetch through an upload program and an ssh command",
       [&](const fs::path& r) {
         GitRig::write(r / "d" / "b.txt", "b\n");
         rig.run(r, {"add", "d/b.txt"});
         const auto tree = rig.run(r, {"rev-parse", "HEAD:d"}).substr(0, 40);
         fs::remove(r / ".git" / "objects" / tree.substr(0, 2) / tree.substr(2));
         config(r, "core.repositoryformatversion", "1");
         config(r, "extensions.partialClone", "origin");
         config(r, "remote.origin.promisor", "true");
         config(r, "remote.origin.url", r.string());
         config(r, "remote.origin.uploadpack", touch + "; git-upload-pack");
         config(r, "protocol.file.allow", "always");
         config(r, "remote.other.url", "ssh://example.invalid/x");
         config(r, "core.sshCommand", touch);
         config(r, "credential.helper", "!" + touch);
       },
       Outcome::failed},
      {"submodule with a filter of its own",
       [&](const fs::path& r) {
         const auto sub = rig.init(r.parent_path() / (r.filename().string() + "-sub"));
         GitRig::write(sub / ".gitattributes", "*.txt filter=evil\n");
         rig.commit(sub, "s.txt", "s\n");
         rig.run(r, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.string(), "sub"});
         rig.run(r, {"commit", "-q", "-m", "submodule"});
         config(r / "sub", "filter.evil.clean", touch + "; cat");
         config(r / "sub", "core.fsmonitor", touch);
         fs::last_write_time(r / "sub" / "s.txt", fs::file_time_type::clock::now() - std::chrono::hours(2));
       },
       Outcome::read},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto repo = rig.init(dir / ("repo" + std::to_string(++number)));
    rig.commit(repo, "d/a.txt", "a\n");
    c.arm(repo);
    // New timestamps make git look at the file's contents, which is when filters run.
    fs::last_write_time(repo / "d" / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_FALSE(fs::exists(marker));

    const auto state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
    EXPECT_FALSE(fs::exists(marker)) << "a program the repository names was run";
    fs::remove(marker);
    EXPECT_TRUE(state.read);
    // Every case is looked at, whatever an earlier one showed.
    switch (c.outcome) {
      case Outcome::read:
        EXPECT_TRUE(state.status) << (state.problem ? state.problem->message : "");
        if (state.status) {
          EXPECT_EQ(state.status->branch, "main");
        }
        break;
      case Outcome::refused:
        EXPECT_EQ(state.problem,
                  RepositoryProblem::failed("Its own settings name a program to run on its files (filter.evil." +
                                            std::string(c.name == "process filter" ? "process" : "clean") +
                                            "), so it\u2019s left unread"));
        break;
      case Outcome::failed:
        EXPECT_TRUE(state.problem && state.problem->kind == Problem::failed && !state.problem->message.empty());
        break;
    }
  }
}

// However many other settings come first, a filter the repository names is seen: git is asked
// for those keys alone.
TEST(RepositoryReaderTest, AFilterBehindManySettingsIsStillSeen) {
  GitRig rig;
  QUORVALE_REQUIRE(rig.ok(), "git");
  test::TempDir dir;
  const auto marker = dir / "marker";
  const std::string filter = "[filter \"evil\"]\n\tclean = touch '" + marker.string() + "'; cat\n";
  // A thousand settings of a kilobyte each: one megabyte.
  std::string megabyte = "[padding]\n";
  for (int i = 0; i < 1000; ++i) megabyte += "\tvalue = " + std::string(1000, 'v') + "\n";
  const struct {
    std::string name;
    std::function<void(const fs::path& gitFolder)> arm;
  } cases[] = {
      {"after 33 MB of settings",
       [&](const fs::path& g) {
         std::ofstream config(g / "config", std::ios::app);
         for (int i = 0; i < 33; ++i) config << megabyte;
         config << filter;
       }},
      {"after one 1 MB file included 40 times",
       [&](const fs::path& g) {
         GitRig::write(g / "padding.config", megabyte);
         std::ofstream config(g / "config", std::ios::app);
         for (int i = 0; i < 40; ++i) config << "[include]\n\tpath = padding.config\n";
         config << filter;
       }},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto repo = rig.init(dir / ("repo" + std::to_string(++number)));
    rig.commit(repo, "d/a.txt", "a\n");
    GitRig::write(repo / ".gitattributes", "*.txt filter=evil\n");
    rig.run(repo, {"add", ".gitattributes"});
    rig.run(repo, {"commit", "-q", "-m", "attributes"});
    c.arm(repo / ".git");
    fs::last_write_time(repo / "d" / "a.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));

    const auto state = RepositoryReader::read(repo.string(), rig.git(), std::nullopt);
    EXPECT_FALSE(fs::exists(marker)) << "the filter was run";
    fs::remove(marker);
    EXPECT_FALSE(state.status);
    // On a machine too busy to parse it all in time, the repository is left unread as well.
    if (!state.problem || state.problem->kind != Problem::timedOut) {
      EXPECT_EQ(state.problem, RepositoryProblem::failed("Its own settings name a program to run on its files "
                                                         "(filter.evil.clean), so it\u2019s left unread"));
    }
  }
}

// An answer about those settings that is not had in full leaves the repository unread: git here is a
// stand-in that answers the settings question in one way and leaves a marker when asked for the status.
TEST(RepositoryReaderTest, ASettingsAnswerNotHadInFullLeavesItUnread) {
  test::TempDir dir;
  const auto marker = dir / "marker";
  const struct {
    std::string name;
    std::string answer;
    Problem problem;
  } cases[] = {
      {"longer than the cap", "head -c " + std::to_string(DevTool::kOutputCap + 1024) + " /dev/zero; exit 0",
       Problem::failed},
      {"an unexpected status", "echo 'fatal: bad config line 1 in file .git/config' >&2; exit 3", Problem::failed},
      {"no answer in time", "exec sleep 120", Problem::timedOut},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto git = dir / ("git" + std::to_string(++number));
    GitRig::write(git, "#!/bin/sh\nfor a; do case $a in\n  config) " + c.answer + " ;;\n  status) touch '" +
                           marker.string() + "'; exit 0 ;;\nesac; done\nexit 0\n");
    ::chmod(git.c_str(), 0755);
    const auto state = RepositoryReader::read(dir.path().string(), git.string(), std::nullopt);
    EXPECT_FALSE(fs::exists(marker)) << "the status was read";
    fs::remove(marker);
    EXPECT_FALSE(state.status);
    EXPECT_TRUE(state.problem);
    if (!state.problem) continue;
    EXPECT_EQ(state.problem->kind, c.problem) << state.problem->message;
    if (c.problem == Problem::failed) {
      EXPECT_FALSE(state.problem->message.empty());
    }
  }
}

TEST(RepositoryReaderTest, OnlyTheRepositorysOwnFilterProgramsAreNamed) {
  using namespace std::string_literals;
  struct Case {
    std::string list;
    std::optional<std::string> named;
  };
  const std::vector<Case> cases = {
      {""s, std::nullopt},
      {"global\0filter.lfs.clean\ngit-lfs clean -- %f\0global\0filter.lfs.process\ngit-lfs filter-process\0"s,
       std::nullopt},
      {"system\0filter.x.clean\nx\0command\0filter.y.process\ny\0"s, std::nullopt},
      {"local\0filter.lfs.smudge\ngit-lfs smudge\0local\0filter.lfs.required\ntrue\0"s, std::nullopt},
      {"local\0core.fsmonitor\nx\0local\0filter.My.Driver.clean\nx\0"s, "filter.My.Driver.clean"},
      {"worktree\0filter.w.process\nw\0"s, "filter.w.process"},
      {"local\0filter.clean\nx\0local\0filter..clean\n\0"s, std::nullopt},
      {"local\0filter.truncated.clean"s, "filter.truncated.clean"},
      {"local"s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(RepositoryReader::programSetting(c.list), c.named) << c.list;
}

TEST(RepositoryReaderTest, OperationMarkersInOrder) {
  struct Case {
    std::set<std::string> present;
    std::optional<RepositoryOperation> operation;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"rebase-merge", "MERGE_HEAD"}, RepositoryOperation::rebasing},
      {{"rebase-apply"}, RepositoryOperation::rebasing},
      {{"rebase-apply", "rebase-apply/applying"}, RepositoryOperation::applying},
      {{"MERGE_HEAD", "CHERRY_PICK_HEAD"}, RepositoryOperation::merging},
      {{"CHERRY_PICK_HEAD", "REVERT_HEAD"}, RepositoryOperation::cherryPicking},
      {{"REVERT_HEAD", "BISECT_LOG"}, RepositoryOperation::reverting},
      {{"BISECT_LOG"}, RepositoryOperation::bisecting},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RepositoryReader::operation([&](const std::string& n) { return c.present.contains(n); }), c.operation);
  }
}

TEST(RepositoryReaderTest, ClassifiesFailedStatusRuns) {
  struct Case {
    std::string errors;
    bool timedOut;
    RepositoryProblem problem;
  };
  const std::vector<Case> cases = {
      {"fatal: not a git repository (or any parent)", true, RepositoryProblem::of(Problem::timedOut)},
      {"fatal: not a git repository (or any of the parent directories): .git", false,
       RepositoryProblem::of(Problem::notRepository)},
      {"fatal: this operation must be run in a work tree", false,
       RepositoryProblem::failed("It’s a bare repository, with no files to show")},
      {"error: open(\".git/HEAD\"): Operation not permitted", false, RepositoryProblem::of(Problem::noAccess)},
      {"fatal: Permission denied", false, RepositoryProblem::of(Problem::noAccess)},
      {"fatal: detected dubious ownership in repository at '/srv/x'", false,
       RepositoryProblem::failed("Git doesn’t trust this folder, as another user owns it")},
      {"error: something broke", false, RepositoryProblem::failed("Something broke")},
      {"", false, RepositoryProblem::failed("Git couldn’t read it")},
      {"warning: x\n  fatal:   error: unable to access the remote  \n", false,
       RepositoryProblem::failed("Unable to access the remote")},
      {"  \n\t\nplain words first\nerror: later", false, RepositoryProblem::failed("Later")},
      {"fatal:   \n", false, RepositoryProblem::failed("Git couldn’t read it")},
  };
  for (const auto& c : cases) EXPECT_EQ(RepositoryReader::classify(c.errors, c.timedOut), c.problem) << c.errors;
  EXPECT_EQ(RepositoryReader::failureMessage("just words\nmore"), "Just words");
  EXPECT_EQ(RepositoryProblem::of(Problem::noGit).title(), "Git isn’t installed");
  EXPECT_EQ(RepositoryProblem::failed("x").title(), "Can’t read");
}

}  // namespace
}  // namespace quorvale
