#include <gtest/gtest.h>

#include "QuorvaleKit/localdev/Repositories.h"

namespace quorvale {
namespace {

using Kind = RepositoryChangeKind;
using Staging = RepositoryChange::Staging;

// Records joined with NUL terminators, as git prints them with -z.
std::string records(std::initializer_list<std::string> items) {
  std::string out;
  for (const auto& r : items) {
    out += r;
    out.push_back('\0');
  }
  return out;
}

const std::string kOid = "1234567890abcdef1234567890abcdef12345678";

std::string ordinary(const std::string& code, const std::string& path) {
  return "1 " + code + " N... 100644 100644 100644 " + kOid + " " + kOid + " " + path;
}
std::string renamed(const std::string& code, const std::string& path) {
  return "2 " + code + " N... 100644 100644 100644 " + kOid + " " + kOid + " R100 " + path;
}
std::string unmerged(const std::string& path) {
  return "u UU N... 100644 100644 100644 100644 " + kOid + " " + kOid + " " + kOid + " " + path;
}

TEST(RepositoryStatusParserTest, EmptyOrUnrecognisedOutputGivesTheEmptyStatus) {
  for (const std::string& output :
       {std::string(), records({"! ignored.txt", "two words", "# branch.head"}), std::string(3, '\0')}) {
    const auto status = RepositoryStatusParser::parse(output);
    EXPECT_EQ(status, RepositoryStatus{}) << output;
    EXPECT_FALSE(status.compared);
  }
}

TEST(RepositoryStatusParserTest, BranchHeaders) {
  struct Case {
    std::vector<std::string> headers;
    std::optional<std::string> branch, head, upstream;
    int ahead, behind;
    bool compared;
  };
  const std::vector<Case> cases = {
      {{"# branch.oid (initial)", "# branch.head main"}, "main", std::nullopt, std::nullopt, 0, 0, false},
      {{"# branch.oid " + kOid, "# branch.head (detached)"}, std::nullopt, kOid, std::nullopt, 0, 0, false},
      {{"# branch.upstream origin/main", "# branch.ab +3 -0"}, std::nullopt, std::nullopt, "origin/main", 3, 0, true},
      {{"# branch.ab +3"}, std::nullopt, std::nullopt, std::nullopt, 0, 0, false},
      {{"# branch.ab +x -2"}, std::nullopt, std::nullopt, std::nullopt, 0, 2, true},
      {{"# branch.ab  +12   -7 "}, std::nullopt, std::nullopt, std::nullopt, 12, 7, true},
      {{"# branch.head"}, std::nullopt, std::nullopt, std::nullopt, 0, 0, false},
      {{"# stash 4"}, std::nullopt, std::nullopt, std::nullopt, 0, 0, false},
  };
  for (const auto& c : cases) {
    std::string out;
    for (const auto& h : c.headers) out += h + std::string(1, '\0');
    const auto s = RepositoryStatusParser::parse(out);
    SCOPED_TRACE(c.headers.front());
    EXPECT_EQ(s.branch, c.branch);
    EXPECT_EQ(s.head, c.head);
    EXPECT_EQ(s.upstream, c.upstream);
    EXPECT_EQ(s.ahead, c.ahead);
    EXPECT_EQ(s.behind, c.behind);
    EXPECT_EQ(s.compared, c.compared);
  }
}

TEST(RepositoryStatusParserTest, ChangeCodesGiveKindAndStaging) {
  struct Case {
    std::string code;
    Kind kind;
    Staging staging;
  };
  for (const auto& c : {Case{"A.", Kind::added, Staging::fully}, Case{"AM", Kind::added, Staging::partly},
                        Case{".M", Kind::modified, Staging::none}, Case{"C.", Kind::added, Staging::fully},
                        Case{".D", Kind::deleted, Staging::none}, Case{"MD", Kind::deleted, Staging::partly},
                        Case{"T.", Kind::modified, Staging::fully}, Case{"R.", Kind::renamed, Staging::fully},
                        Case{"", Kind::modified, Staging::none}, Case{"D", Kind::deleted, Staging::fully}}) {
    const auto change = RepositoryChange::fromCode(c.code, "f");
    EXPECT_EQ(change.kind, c.kind) << c.code;
    EXPECT_EQ(change.staging, c.staging) << c.code;
  }
}

TEST(RepositoryStatusParserTest, EntriesOfEveryTypeKeepPathsWithSpaces) {
  const auto s = RepositoryStatusParser::parse(records({
      "# branch.oid " + kOid,
      "# branch.head main",
      ordinary(".M", "src/my file.txt"),
      renamed("R.", "new name.txt"),
      "old name.txt",
      unmerged("both ways.c"),
      "? build dir/",
  }));
  ASSERT_EQ(s.changes.size(), 4u);
  EXPECT_EQ(s.changes[0], (RepositoryChange{"both ways.c", Kind::conflicted, Staging::none, {}}));
  EXPECT_EQ(s.changes[1], (RepositoryChange{"src/my file.txt", Kind::modified, Staging::none, {}}));
  EXPECT_EQ(s.changes[2], (RepositoryChange{"new name.txt", Kind::renamed, Staging::fully, "old name.txt"}));
  EXPECT_EQ(s.changes[3], (RepositoryChange{"build dir/", Kind::untracked, Staging::none, {}}));
  EXPECT_TRUE(s.changes[3].isFolder());
  EXPECT_EQ(s.changes[3].name(), "build dir");
  EXPECT_EQ(s.changes[1].name(), "my file.txt");
  EXPECT_EQ(s.changeCount, 4);
  EXPECT_EQ(s.untrackedCount, 1);
  EXPECT_EQ(s.conflictCount, 1);
}

TEST(RepositoryStatusParserTest, RenameRecordsConsumeTheirOriginal) {
  // A rename as the last record has no original.
  auto s = RepositoryStatusParser::parse(records({renamed("R.", "b.txt")}));
  ASSERT_EQ(s.changes.size(), 1u);
  EXPECT_EQ(s.changes[0].original, std::nullopt);
  // A malformed rename still swallows the next record, which would otherwise read as an untracked entry.
  s = RepositoryStatusParser::parse(records({"2 R. short", "? looks-untracked", ordinary("M.", "kept.txt")}));
  ASSERT_EQ(s.changes.size(), 1u);
  EXPECT_EQ(s.changes[0].path, "kept.txt");
  EXPECT_EQ(s.changeCount, 1);
  // Wrong piece counts are skipped; an empty path is neither kept nor counted.
  s = RepositoryStatusParser::parse(records({"1 .M N... 100644", "u UU too few", "? "}));
  EXPECT_EQ(s.changeCount, 0);
  EXPECT_TRUE(s.changes.empty());
}

TEST(RepositoryStatusParserTest, KeepsAtMostTwoHundredWithConflictsFirstAndCountsEverything) {
  struct Case {
    int conflicts, untracked;
    std::size_t kept;
    std::size_t keptConflicts;
  };
  for (const auto& c : {Case{0, 250, 200, 0}, Case{250, 0, 200, 200}, Case{150, 150, 200, 150}}) {
    std::string out;
    // Untracked entries come first in the output; conflicts must still lead the list.
    for (int i = 0; i < c.untracked; ++i) out += "? u" + std::to_string(i) + std::string(1, '\0');
    for (int i = 0; i < c.conflicts; ++i) out += unmerged("c" + std::to_string(i)) + std::string(1, '\0');
    const auto s = RepositoryStatusParser::parse(out);
    EXPECT_EQ(s.changes.size(), c.kept);
    EXPECT_EQ(s.changeCount, c.conflicts + c.untracked);
    EXPECT_EQ(s.untrackedCount, c.untracked);
    EXPECT_EQ(s.conflictCount, c.conflicts);
    for (std::size_t i = 0; i < s.changes.size(); ++i) {
      if (i < c.keptConflicts) {
        EXPECT_EQ(s.changes[i].path, "c" + std::to_string(i));
      } else {
        EXPECT_EQ(s.changes[i].path, "u" + std::to_string(i - c.keptConflicts));
      }
    }
  }
}

TEST(RepositoryStatusParserTest, InvalidUtf8InAPathBecomesReplacementCharacters) {
  const auto s = RepositoryStatusParser::parse(records({"? caf\xff.txt"}));
  ASSERT_EQ(s.changes.size(), 1u);
  EXPECT_EQ(s.changes[0].path, "caf\xEF\xBF\xBD.txt");
}

TEST(RepositoryStatusParserTest, DerivedValuesOfAStatus) {
  auto s = RepositoryStatus::make("main", kOid, "upstream/dev", 0, 0, false, {});
  EXPECT_EQ(s.shortHead(), "1234567");
  EXPECT_TRUE(s.upstreamGone());
  EXPECT_EQ(s.place(), "main");
  EXPECT_EQ(s.remoteName(), "upstream");
  s = RepositoryStatus::make(std::nullopt, kOid, std::nullopt, 0, 0, false, {}, std::nullopt, 0, 0, {"fork", "mine"});
  EXPECT_EQ(s.place(), "1234567");
  EXPECT_EQ(s.remoteName(), "fork");
  s.remotes = {"fork", "origin"};
  EXPECT_EQ(s.remoteName(), "origin");
  s = RepositoryStatus::make(std::nullopt, std::nullopt, std::nullopt, 0, 0, false,
                             {RepositoryChange{"a", Kind::added, Staging::fully, {}}});
  EXPECT_EQ(s.place(), "HEAD");
  EXPECT_EQ(s.shortHead(), std::nullopt);
  EXPECT_EQ(s.changeCount, 1);
  EXPECT_EQ(s.remoteName(), "origin");
}

TEST(RepositoryStatusParserTest, ChangeKindTexts) {
  struct Case {
    Kind kind;
    std::string raw, title, letter;
  };
  for (const auto& c :
       {Case{Kind::modified, "modified", "Modified", "M"}, Case{Kind::added, "added", "Added", "A"},
        Case{Kind::deleted, "deleted", "Deleted", "D"}, Case{Kind::renamed, "renamed", "Renamed", "R"},
        Case{Kind::untracked, "untracked", "New", "U"}, Case{Kind::conflicted, "conflicted", "Conflict", "!"}}) {
    EXPECT_EQ(rawValue(c.kind), c.raw);
    EXPECT_EQ(title(c.kind), c.title);
    EXPECT_EQ(letter(c.kind), c.letter);
  }
}

}  // namespace
}  // namespace quorvale
