/*
 * Pins the behaviour CAudioReader gives a subclass by default, plus two helpers from the tag
 * header. BareReader overrides only Close, Open and Read. Its Open clears fields through Close and
 * then sets the protected format fields, so every other result seen here comes from the base
 * class.
 */
#include <gtest/gtest.h>

#include "audio/AudioReader.h"
#include "audio/TagSet.h"

namespace {

// A reader with no behaviour of its own: what the contract gives by default.
class BareReader : public CAudioReader {
public:
    void Close() override { ResetFields(); }
    int32_t Open(const std::string&, int32_t) override
    {
        // Closing first resets any fields left from an earlier file before the new values are set.
        Close();
        m_sampleRate = 8000;
        m_channels = 6;
        m_outputChannels = 2;
        m_bitsPerSample = 16;
        m_bytesPerSample = 2;
        return 1;
    }
    int32_t Read(int16_t*, int16_t*) override { return 0; }
};

TEST(Contracts, ReaderDefaultsAndReset)
{
    BareReader r;
    // Before any Open, HasAudio already reports 1 and the sample rate reads 0.
    EXPECT_EQ(r.HasAudio(), 1);
    EXPECT_EQ(r.GetSampleRate(), 0);
    ASSERT_NE(r.Open("x", 0), 0);
    EXPECT_EQ(r.GetChannels(), 6);
    EXPECT_EQ(r.GetOutputChannels(), 2);

    TagSet tags;
    tags.title = "kept";
    // The default GetTags returns 0 and leaves the caller's TagSet untouched.
    EXPECT_EQ(r.GetTags(tags), 0);
    EXPECT_EQ(tags.title, "kept");

    r.Close();
    // Close may be called twice; ResetFields zeroes the rate and the output channels.
    r.Close();
    EXPECT_EQ(r.GetSampleRate(), 0);
    EXPECT_EQ(r.GetOutputChannels(), 0);
}

TEST(Contracts, TagSetSlotOrder)
{
    TagSet t;
    const char* names[] = {"Title", "Artist", "Album", "Year", "Genre", "Comment", "Track", "Composer", "Copyright"};
    // Positional indexing maps onto the named fields in the order of names, so index 3 is year and
    // index 6 is track.
    for (int i = 0; i < TagSet::kCount; ++i)
        t[i] = names[i];
    EXPECT_EQ(t.title, "Title");
    EXPECT_EQ(t.year, "Year");
    EXPECT_EQ(t.track, "Track");
    EXPECT_EQ(t.copyright, "Copyright");
    EXPECT_FALSE(t.Empty());
    t.Clear();
    EXPECT_TRUE(t.Empty());
}

TEST(Contracts, TrackNumberFromText)
{
    // A leading space and a sign are accepted, and parsing stops at the first non-digit. Empty
    // text or text starting with a letter gives 0, and an overflowing number saturates at
    // 2147483647.
    struct Case { const char* text; int want; } cases[] = {
        {"", 0}, {"7", 7}, {"  3/12", 3}, {"-2", -2}, {"+5x", 5}, {"x5", 0}, {"99999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackNumberFromText(c.text), c.want) << c.text;
}

}  // namespace
