// The file name an episode's audio is stored under.
#include "services/podcast/PodcastService.h"

#include <gtest/gtest.h>

namespace {

struct Name {
    const char* name;
    QString title;
    QString episodeID;
    QString audioURL;
    QString expected;
};

// Each row turns a title, an id and an address into the full expected name.
class PodcastEpisodeFileName : public ::testing::TestWithParam<Name>
{
};

TEST_P(PodcastEpisodeFileName, IsTheShortenedTitleTheIdAndTheExtension)
{
    const PodcastEpisode episode{GetParam().title, QUrl(GetParam().audioURL), std::nullopt, std::nullopt};
    EXPECT_EQ(PodcastService::episodeFileName(episode, GetParam().episodeID), GetParam().expected);
}

// Exactly as long as the title limit, so one character more is cut.
const QString eighty = QString("abcdefghij").repeated(8);

// Trimming comes before the cut: 79 letters followed by " more" are cut to 80 characters ending in
// a space, and the space before the bracket makes two. An extension is lowercased when it is used,
// and one that is missing, has five characters or holds a hyphen gives way to mp3.
INSTANTIATE_TEST_SUITE_P(
    Titles, PodcastEpisodeFileName,
    ::testing::Values(
        Name{"SeparatorsBecomeDashes", "Ep. 12: Q/A", "1000", "https://x/ep.MP3", "Ep. 12- Q-A [1000].mp3"},
        Name{"TrimmedAtBothEnds", " \t Talk \n", "1", "https://x/a.m4a", "Talk [1].m4a"},
        Name{"ControlCharactersBecomeSpaces", QString("Line\nbreak\x07") + QChar(0) + "end", "1", "https://x/a.mp3",
             "Line break  end [1].mp3"},
        Name{"CutAtEightyCharacters", eighty + "XYZ", "7", "https://x/a.mp3", eighty + " [7].mp3"},
        Name{"TrailingSpaceOfTheCutStays", eighty.left(79) + " more", "7", "https://x/a.mp3",
             eighty.left(79) + "  [7].mp3"},
        Name{"NoExtension", "T", "1", "https://x/feed/audio", "T [1].mp3"},
        Name{"FiveCharacterExtension", "T", "1", "https://x/a.opus1", "T [1].mp3"},
        Name{"ExtensionWithAHyphen", "T", "1", "https://x/a.mp-3", "T [1].mp3"},
        Name{"ExtensionFromThePathNotTheQuery", "T", "1", "https://x/a.ogg?token=1.2.3", "T [1].ogg"},
        Name{"SeparatorInTheIdToo", "T", "1/../2", "https://x/a.mp3", "T [1-..-2].mp3"}),
    [](const ::testing::TestParamInfo<Name>& info) { return std::string(info.param.name); });

TEST(PodcastEpisodeFileNameLength, CountsUserPerceivedCharactersAndStaysWithinTheFileSystemsLimit)
{
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, 18 bytes
    const PodcastEpisode episode{family.repeated(100), QUrl("https://x/a.mp3"), std::nullopt, std::nullopt};
    const QString name = PodcastService::episodeFileName(episode, "42");
    // Even 80 of these characters would take 1440 bytes, so the byte limit decides here. The
    // ending takes 9 bytes, which leaves 246 and so room for at most 13 whole families of 18
    // bytes.
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(name.endsWith(" [42].mp3"));
    const QString title = name.chopped(QString(" [42].mp3").size());
    // The division rounds down, so a title ending in part of a family would be longer than the
    // repeated string and fail the comparison.
    EXPECT_EQ(title, family.repeated(title.size() / family.size())) << "a character was cut in half";
    EXPECT_GT(title.size(), 0);

    const PodcastEpisode accented{QString::fromUtf8("e\u0301").repeated(90), QUrl("https://x/a.mp3"), std::nullopt,
                                  std::nullopt};
    // Here the character limit decides: 80 accented letters of 3 bytes and the 8 bytes of the
    // ending make 248, under 255. Counting UTF-16 units instead would keep only 40 letters.
    EXPECT_EQ(PodcastService::episodeFileName(accented, "1"), QString::fromUtf8("e\u0301").repeated(80) + " [1].mp3");
}

} // namespace
