#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuorvaleKit/media/LyricsClient.h"
#include "tests/support/LocalHttpServer.h"

namespace quorvale::QuorvaleLyrics {
namespace {

using LRCLIB::Record;
using test::LocalHttpServer;
using test::RawReply;

std::string requestPath(const std::string& head) {
  const auto start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

Record synced(double duration, std::string text = "[00:01.00]Hello") {
  Record r;
  r.duration = duration;
  r.syncedLyrics = std::move(text);
  return r;
}

TEST(LyricsBestTest, ChoosesByDistance) {
  const auto lines = [](const std::optional<Content>& c) { return c ? c->lines() : std::vector<Line>{}; };
  EXPECT_EQ(lines(LRCLIB::best({synced(204, "[00:01]four"), synced(205, "[00:01]five")}, 200))[0].text, "four");
  EXPECT_EQ(lines(LRCLIB::best({synced(202, "[00:01]two"), synced(201, "[00:01]one")}, 200))[0].text, "one");
  EXPECT_EQ(lines(LRCLIB::best({synced(201, "[00:01]first"), synced(199, "[00:01]second")}, 200))[0].text, "first");
  Record noDuration = synced(0, "[00:01]unknown");
  noDuration.duration.reset();
  EXPECT_EQ(lines(LRCLIB::best({synced(200.5, "[00:01]near"), noDuration}, 200))[0].text, "unknown");

  Record far = synced(207);
  EXPECT_FALSE(LRCLIB::best({far}, 200));
  far.plainLyrics = "plain words";
  EXPECT_EQ(LRCLIB::best({far}, 200), Content::plain("plain words"));

  Record wordless = synced(200, "[00:01.00]\n[00:02.00]");
  wordless.plainLyrics = "only plain";
  EXPECT_EQ(LRCLIB::best({wordless}, 200), Content::plain("only plain"));

  Record instrumental;
  instrumental.duration = 202.5;
  instrumental.instrumental = true;
  Record plain;
  plain.duration = 210;
  plain.plainLyrics = "words";
  EXPECT_EQ(LRCLIB::best({plain, instrumental}, 200), Content::instrumental());
  plain.duration = 216;
  EXPECT_FALSE(LRCLIB::best({plain}, 200));
  EXPECT_EQ(LRCLIB::best({plain}, std::nullopt), Content::plain("words"));
}

TEST(LyricsRecordTest, DecodesStrictly) {
  const auto records =
      LRCLIB::decodeRecords(R"([{"trackName":"T","artistName":null,"duration":200,"instrumental":false,"extra":[1]}])");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ((*records)[0].trackName, "T");
  EXPECT_FALSE((*records)[0].artistName);
  EXPECT_EQ((*records)[0].duration, 200);
  EXPECT_FALSE(LRCLIB::decodeRecords(R"([{"duration":"200"}])"));
  EXPECT_FALSE(LRCLIB::decodeRecords(R"({"duration":200})"));
  EXPECT_FALSE(LRCLIB::decodeRecord(R"({"instrumental":1})"));
}

TEST(LyricsRecordTest, AnswersNestedBeyondAnyRecordAreRefusedUnbuilt) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const std::string record = R"({"trackName":"T","duration":200,"extra":)" + deep + "}";
  EXPECT_FALSE(LRCLIB::decodeRecords("[" + record + "]"));
  EXPECT_FALSE(LRCLIB::decodeRecord(record));
  // Shallow enough, the same shape is read.
  const std::string shallow = R"({"trackName":"T","duration":200,"extra":[[[1]]]})";
  EXPECT_TRUE(LRCLIB::decodeRecords("[" + shallow + "]"));
  EXPECT_TRUE(LRCLIB::decodeRecord(shallow));
  // The largest answer taken, all nesting: refused without building millions of values.
  EXPECT_FALSE(LRCLIB::decodeRecords(std::string(4u << 20, '[') + std::string(4u << 20, ']')));
}

class LyricsClientTest : public testing::Test {
 protected:
  // Answers by path prefix: the first matching route's reply.
  std::map<std::string, std::string> routes;
  LocalHttpServer server{[this](const std::string& head) {
    const auto path = requestPath(head);
    for (const auto& [prefix, reply] : routes) {
      if (path.starts_with(prefix)) return RawReply{{reply}};
    }
    return RawReply{{LocalHttpServer::reply(404, "Not Found")}};
  }};
  Session session() {
    Session s;
    s.baseURL = server.url("/api/");
    s.userAgent = LRCLIB::userAgent();
    return s;
  }
  std::vector<std::string> paths() {
    std::vector<std::string> result;
    for (const auto& head : server.requests()) result.push_back(requestPath(head));
    return result;
  }
  static std::string ok(const nlohmann::json& body) {
    return LocalHttpServer::reply(200, "OK", "Content-Type: application/json\r\n", body.dump());
  }
};

TEST_F(LyricsClientTest, FirstSearchWithSyncedLyricsIsOneRequest) {
  ASSERT_TRUE(server.ok());
  routes["/api/search"] = ok(nlohmann::json::array({{{"duration", 201}, {"syncedLyrics", "[00:01.00]Hi"}}}));
  const auto content = LRCLIB::fetch(Track("Blue + Song", "The Band", 200), session());
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, Content::synced({{1.0, "Hi"}}));
  EXPECT_EQ(paths(), std::vector<std::string>{"/api/search?track_name=Blue%20%2B%20Song&artist_name=The%20Band"});
  const auto head = server.requests().at(0);
  EXPECT_NE(head.find("User-Agent: Quorvale "), std::string::npos) << head;
}

TEST_F(LyricsClientTest, SimplifiedSearchThenGet) {
  ASSERT_TRUE(server.ok());
  routes["/api/search"] = ok(nlohmann::json::array());
  routes["/api/get"] = ok({{"duration", 215.5}, {"plainLyrics", "la la"}});
  const auto content = LRCLIB::fetch(Track("The Band - Blue Song", std::nullopt, 215.5), session());
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, Content::plain("la la"));
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "/api/search?track_name=The%20Band%20-%20Blue%20Song",
                         "/api/search?track_name=Blue%20Song&artist_name=The%20Band",
                         "/api/get?track_name=Blue%20Song&artist_name=The%20Band&duration=216",
                     }));
}

TEST_F(LyricsClientTest, NoGetWithoutArtistOrDuration) {
  ASSERT_TRUE(server.ok());
  routes["/api/search"] = LocalHttpServer::reply(404, "Not Found");
  EXPECT_EQ(LRCLIB::fetch(Track("Plain Title", std::nullopt, 200), session()), Content::none());
  EXPECT_EQ(LRCLIB::fetch(Track("Blue Song", "The Band", std::nullopt), session()), Content::none());
  for (const auto& path : paths()) EXPECT_TRUE(path.starts_with("/api/search")) << path;
  EXPECT_EQ(paths().size(), 2u);
}

TEST_F(LyricsClientTest, UndecodableSearchGoesOnAndGetFailuresAreNone) {
  ASSERT_TRUE(server.ok());
  routes["/api/search"] = ok(nlohmann::json::array({{{"duration", "200"}}}));
  routes["/api/get"] = LocalHttpServer::reply(500, "Internal Server Error");
  EXPECT_EQ(LRCLIB::fetch(Track("Blue Song", "The Band", 200), session()), Content::none());
  EXPECT_EQ(paths().back(), "/api/get?track_name=Blue%20Song&artist_name=The%20Band&duration=200");
}

TEST_F(LyricsClientTest, SearchFailureIsThrownOn) {
  ASSERT_TRUE(server.ok());
  routes["/api/search"] = LocalHttpServer::reply(500, "Internal Server Error");
  const auto result = LRCLIB::fetch(Track("Blue Song", "The Band", 200), session());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 500);
  EXPECT_EQ(paths().size(), 1u);
}

TEST(LyricsClientTransportTest, UnreachableServiceIsATransportFailure) {
  Session s;
  s.baseURL = "http://127.0.0.1:1/api/";
  const auto result = LRCLIB::fetch(Track("Blue Song", "The Band", 200), s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().status, 0);
  EXPECT_FALSE(result.error().transport.empty());
}

}  // namespace
}  // namespace quorvale::QuorvaleLyrics
