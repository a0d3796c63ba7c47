#include "library/runs/MediaLink.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaLinkTest, ReadsAVideoOrAnEpisodeOrNothing)
{
    const auto video = MediaLink::parse("  https://youtu.be/abc\n");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->kind, MediaLink::Kind::youtube);
    EXPECT_EQ(video->source, VideoItemSource::youtube(QUrl("https://www.youtube.com/watch?v=abc"), "abc"));
    EXPECT_EQ(video->title, "https://www.youtube.com/watch?v=abc");

    const QString page = "https://podcasts.apple.com/us/podcast/show/id123?i=456";
    const auto episode = MediaLink::parse(page);
    ASSERT_TRUE(episode);
    EXPECT_EQ(episode->kind, MediaLink::Kind::podcastEpisode);
    EXPECT_EQ(episode->source, VideoItemSource::podcastEpisode(QUrl(page), "123", "456"));
    EXPECT_EQ(episode->title, page);

    for (const char* text : {"no link here", "https://podcasts.apple.com/us/podcast/show/id123", ""})
        EXPECT_FALSE(MediaLink::parse(text)) << text;
}

} // namespace
