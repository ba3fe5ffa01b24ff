#include <gtest/gtest.h>

#include "QuorvaleKit/calendar/AgendaCall.h"

namespace quorvale {
namespace {

using Service = AgendaCall::Service;

TEST(AgendaCallTest, ServicesRoundTripTheirRawValues) {
  ASSERT_EQ(AgendaCall::allServices().size(), 5u);
  for (Service s : AgendaCall::allServices()) EXPECT_EQ(AgendaCall::serviceFromRawValue(AgendaCall::rawValue(s)), s);
  EXPECT_FALSE(AgendaCall::serviceFromRawValue("Zoom"));
  EXPECT_EQ(AgendaCall::displayName(Service::teams), "Microsoft Teams");
  EXPECT_EQ(AgendaCall::symbolName(Service::faceTime), "video.fill");
  EXPECT_EQ(AgendaCall::symbolName(Service::webex), "video");
}

TEST(AgendaCallTest, ClassifiesLinksByTheirRules) {
  const std::vector<std::pair<std::string, std::optional<Service>>> cases = {
      {"ZoomMtg://anything/at/all", Service::zoom},
      {"zoomus:join", Service::zoom},
      {"msteams:/l/meetup-join/x", Service::teams},
      {"webex://meet", Service::webex},
      {"facetime-audio:someone@example.org", Service::faceTime},
      {"ftp://zoom.us/j/123", std::nullopt},
      {"mailto:someone@zoom.us", std::nullopt},
      {"https://zoom.us/j/123", Service::zoom},
      {"https://ACME.zoom.us/my/room", Service::zoom},
      {"https://zoom.us/signin", std::nullopt},
      {"https://zoom.us", std::nullopt},
      {"https://notzoom.us/j/123", std::nullopt},
      {"https://agency.zoomgov.com/j/1", Service::zoom},
      {"https://meet.google.com", std::nullopt},
      {"https://meet.google.com/abc-defg-hij", Service::googleMeet},
      {"https://teams.microsoft.com/l/meetup-join/abc", Service::teams},
      {"https://teams.microsoft.com/MeetingOptions/x", std::nullopt},
      {"https://teams.live.com/meet/123", Service::teams},
      {"https://acme.webex.com/meet/pr123", Service::webex},
      {"https://help.webex.com/article", std::nullopt},
      {"https://webex.com", std::nullopt},
      {"https://facetime.apple.com/join#v=1", Service::faceTime},
      {"https://example.org/j/1", std::nullopt},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(AgendaCall::serviceFor(link), expected) << link;
}

TEST(AgendaCallTest, UnwrapsOneLayerOfSafeLinksAndSearchRedirects) {
  const std::string zoom = "https://zoom.us/j/123?pwd=abc";
  const std::string safe =
      "https://eur01.safelinks.protection.outlook.com/?url=https%3A%2F%2Fzoom.us%2Fj%2F123%3Fpwd%3Dabc&data=1";
  EXPECT_EQ(AgendaCall::unwrapped(safe), zoom);
  const std::string noUrl = "https://eur01.safelinks.protection.outlook.com/?data=1";
  EXPECT_EQ(AgendaCall::unwrapped(noUrl), noUrl);
  EXPECT_FALSE(AgendaCall::find({noUrl}));

  const std::string teams = "https://teams.microsoft.com/l/meetup-join/abc";
  const std::string redirect =
      "https://www.google.com/url?q=https%3A%2F%2Fteams.microsoft.com%2Fl%2Fmeetup-join%2Fabc&sa=D";
  EXPECT_EQ(AgendaCall::unwrapped(redirect), teams);
  const std::string otherPath = "https://www.google.com/search?q=https%3A%2F%2Fteams.microsoft.com%2Fl%2Fx";
  EXPECT_EQ(AgendaCall::unwrapped(otherPath), otherPath);
  const auto call = AgendaCall::find({redirect});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->service, Service::teams);
  EXPECT_EQ(call->url, teams);

  // Only one layer: the inner wrapper is classified as it stands.
  const std::string twice =
      "https://www.google.com/url?q=" +
      std::string(
          "https%3A%2F%2Fx.safelinks.protection.outlook.com%2F%3Furl%3Dhttps%253A%252F%252Fzoom.us%252Fj%252F1");
  EXPECT_EQ(AgendaCall::unwrapped(twice),
            "https://x.safelinks.protection.outlook.com/?url=https%3A%2F%2Fzoom.us%2Fj%2F1");
  EXPECT_FALSE(AgendaCall::find({twice}));
}

TEST(AgendaCallTest, FindsTheFirstMeetingLinkAcrossTexts) {
  EXPECT_FALSE(AgendaCall::find({}));
  EXPECT_FALSE(AgendaCall::find({std::nullopt, std::string(), std::string("nothing here")}));
  const auto call =
      AgendaCall::find({std::string("Agenda: https://example.org/doc, then https://acme.webex.com/meet/x.")});
  ASSERT_TRUE(call);
  EXPECT_EQ(call->service, Service::webex);
  EXPECT_EQ(call->url, "https://acme.webex.com/meet/x");
  const auto second = AgendaCall::find({std::string("Room 2"), std::string("dial zoom.us/j/42 or meet.google.com/x")});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->url, "http://zoom.us/j/42");
}

TEST(AgendaCallTest, OnlyWebAndCallLinksAreOpenable) {
  for (const char* ok : {"https://zoom.us/j/1", "HTTP://example.org", "zoommtg://zoom.us/join?confno=1",
                         "msteams:/l/meetup-join/x", "facetime-audio:someone@example.org"})
    EXPECT_TRUE(AgendaCall::isOpenable(ok)) << ok;
  for (const char* bad : {"file:///etc/passwd", "--help", "javascript:alert(1)", "ssh://host", "https:///nohost", "",
                          "smb://server/share", "mailto:x@example.org"})
    EXPECT_FALSE(AgendaCall::isOpenable(bad)) << bad;
}

TEST(AgendaCallTest, LinkFinderReportsLinksWithTheirRanges) {
  const std::string text = "See (https://example.org/a_(b)) and www.example.com, or mail mailto:x@example.org.";
  const auto links = findLinks(text);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].url, "https://example.org/a_(b)");
  EXPECT_EQ(text.substr(links[0].begin, links[0].end - links[0].begin), "https://example.org/a_(b)");
  EXPECT_EQ(links[1].url, "http://www.example.com");
  EXPECT_EQ(links[2].url, "mailto:x@example.org");
  EXPECT_TRUE(findLinks("e.g. this is plain text: nothing.").empty());
}

}  // namespace
}  // namespace quorvale
