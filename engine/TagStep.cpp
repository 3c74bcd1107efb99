/*
 * Fills the TagSets a conversion writes. CustomTags copies the options. SourceTags layers the
 * reader's tags, then RIFF INFO fields for WAVE files, then ReadSourceDetails. MergeTags picks the
 * tags of a merged target from the tag type in the options.
 */
#include "engine/TagStep.h"

#include "audio/AudioReader.h"
#include "readers/RiffInfoTags.h"
#include "readers/SourceTags.h"
#include "readers/SourceType.h"
#include "settings/Settings.h"

TagSet CustomTags(const ID3Settings& id3, const std::string& title, int32_t track)
{
    TagSet tags;
    tags.title = title;
    tags.artist = id3.Artist;
    tags.album = id3.Album;
    tags.year = id3.Year;
    tags.genre = id3.Genre;
    tags.comment = id3.Comment;
    // A track of 0 or below gives no track text; 3 gives "3".
    tags.track = track > 0 ? std::to_string(track) : std::string();
    tags.composer = id3.Composer;
    tags.copyright = id3.Copyright;
    return tags;
}

int32_t SourceTags(const Settings& settings, CAudioReader& reader, const std::string& path, int32_t sourceType,
                   TagSet& tags)
{
    // The reader's answer seeds the result, and the later steps can only raise it to 1.
    int32_t found = reader.GetTags(tags);
    if (sourceType == kSourceWave) {
        // The reader may have found some fields and not others (copyright
        // and track are not in every tag reader's view of RIFF INFO).
        TagSet info;
        if (ReadRiffInfoTags(path, info)) {
            for (int slot = 0; slot < TagSet::kCount; ++slot)
                if (tags[slot].empty() && !info[slot].empty())
                    tags[slot] = info[slot];
            // A successful INFO read counts as found even when it added nothing.
            found = 1;
        }
    }
    if (ReadSourceDetails(path, sourceType, settings.ID3.CarryCover != 0, tags))
        found = 1;
    return found;
}

TagSet MergeTags(const Settings& settings, const std::string& firstPath, int32_t firstType)
{
    TagSet tags;
    const ID3Settings& id3 = settings.ID3;
    // Tag type 1 uses the custom tags with no track; the title is empty when the title comes from
    // the file name, since a merge has no single file. Tag type 2 takes only what is moved out of
    // the first source's details. Any other type yields an empty TagSet, and a failed read of the
    // first source yields nothing from it.
    if (settings.ID3TagType == 1) {
        tags = CustomTags(id3, id3.TitleAsFileName ? std::string() : id3.Title, 0);
    } else if (settings.ID3TagType == 2 && id3.CarryCover) {
        TagSet first;
        ReadSourceDetails(firstPath, firstType, true, first);
        tags.cover = std::move(first.cover);
    }
    return tags;
}
