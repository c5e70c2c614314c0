/*
 * Finds mounted drives with their sizes and writes the stems of tracks as WAV or AIFF files, one
 * folder per track, with an optional rekordbox collection. StemWriter::run goes through the tracks
 * in order and calls writeFile for each stem and then the full mix. Each finished file is added to
 * the shared list of written files and to the playlist of its track, and the XML is built from
 * both at the very end. A stop or a failure ends the run before the XML, and files already
 * finished stay in place.
 */
#include "interchange/CdjStems.h"
#include "core/FileNames.h"
#include "interchange/DenonNames.h"
#include "interchange/InteropBridge.h"
#include "analysis/AudioLoader.h"
#include "core/CheckedStream.h"
#include "core/FileReplace.h"
#include "interchange/WavClip.h"
#include "stems/StemCache.h"
#include <cmath>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace CdjExport
{
namespace
{
// The password database is the fallback for a process started without USER in its environment; the
// result stays empty if that has no entry either.
juce::String userName()
{
    auto user = juce::SystemStats::getEnvironmentVariable ("USER", {});
    if (user.isEmpty())
        if (const auto* pw = ::getpwuid (::getuid()))
            user = juce::String::fromUTF8 (pw->pw_name);
    return user;
}

// The volume statistics of a folder, or of its nearest existing parent (five levels at most).
bool volumeOf (juce::File folder, juce::int64& size, juce::int64& free)
{
    // Climbing to the parent lets a destination that does not exist yet report the volume it would
    // be created on.
    for (int up = 0; up <= 5; ++up, folder = folder.getParentDirectory())
    {
        struct statvfs s
        {
        };
        if (::statvfs (folder.getFullPathName().toRawUTF8(), &s) == 0)
        {
            size = (juce::int64) s.f_frsize * (juce::int64) s.f_blocks;
            // f_bavail counts the blocks open to ordinary users and leaves out those reserved for
            // root, so it can be lower than f_bfree.
            free = (juce::int64) s.f_frsize * (juce::int64) s.f_bavail;
            return true;
        }
    }
    return false;
}
}

// Looks one level deep only. A parent that does not exist is skipped, so one list can name the
// mount folders of different distributions.
std::vector<Drive> drivesBelow (const juce::StringArray& parents)
{
    std::vector<Drive> drives;
    for (const auto& parent : parents)
    {
        const juce::File dir (parent);
        if (! dir.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            juce::int64 size = 0, free = 0;
            // Entries whose volume can't be read or has no blocks at all are left out.
            if (! volumeOf (folder, size, free) || size == 0)
                continue;
            const auto name = folder.getFileName().isNotEmpty() ? folder.getFileName() : folder.getFullPathName();
            drives.push_back ({ folder, name + " (" + sizeText (size) + ", " + sizeText (free) + " free)" });
        }
    }
    return drives;
}

juce::int64 freeBytes (const juce::File& folder)
{
    juce::int64 size = 0, free = 0;
    return volumeOf (folder, size, free) ? free : 0;
}

std::vector<Drive> removableDrives()
{
    const auto user = userName();
    return drivesBelow ({ "/media/" + user, "/run/media/" + user, "/media" });
}

// Divides by 2^30, so a stick sold as 64 GB (64e9 bytes) gives 59.6 and reads "60 GB", while 8e9
// bytes read "7.5 GB".
juce::String sizeText (juce::int64 bytes)
{
    const double g = (double) bytes / (double) (1LL << 30);
    if (g >= 10.0)
        return juce::String ((juce::int64) std::llround (g)) + " GB";
    return juce::String (g, 1) + " GB";
}

// Artist "A/B" with title "Intro..." becomes "A-B - Intro": the slash is replaced, and the dots go
// because trailing dots and spaces are trimmed after the cut to 120 characters. The placeholder
// "Unknown artist" counts as no artist.
juce::String trackFolderName (const juce::String& artist, const juce::String& title)
{
    auto name = (artist.isEmpty() || artist == "Unknown artist") ? title : artist + " - " + title;
    for (auto c : { '\\', '/', ':', '*', '?', '"', '<', '>', '|' })
        name = name.replaceCharacter (c, '-');
    name = ombrex::fileNameFor (name.substring (0, 120).trimCharactersAtEnd (". "));
    return name.isEmpty() ? juce::String ("Untitled") : name;
}

// rootFolder is built from the member options, not from the parameter, which has been moved from;
// this relies on options being declared before rootFolder in the class.
StemWriter::StemWriter (std::vector<ombrex::Track> t, std::vector<std::vector<ombrex::StemKind>> s, Options o)
    : tracks (std::move (t)), stems (std::move (s)), options (std::move (o)),
      rootFolder (options.folder.getChildFile ("Ombrex Stems"))
{
    jassert (tracks.size() == stems.size());
}

bool StemWriter::run (const std::function<bool()>& stop, const std::function<void (double, const juce::String&)>& progress)
{
    // The total is counted up front for the progress fraction: two tracks with four stems each and
    // the full mix make 2 * (4 + 1) = 10 files. Only total is reset here, while done, written and
    // playlists carry on, so an instance serves one run.
    total = 0;
    for (const auto& s : stems)
        total += (int) s.size() + (options.fullTrack ? 1 : 0);

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const auto name = trackFolderName (track.artist, track.title);
        const auto folder = rootFolder.getChildFile (name);
        if (! folder.createDirectory())
        {
            failure = "Couldn't create " + folder.getFullPathName();
            return false;
        }
        ombrex::Interop::Playlist playlist { "Ombrex stems / " + name, {} };
        for (auto kind : stems[i])
            if (! writeFile (track, name, ombrex::StemCache::file (track.id, kind), DenonExport::stemLabel (kind), playlist, stop,
                             progress))
                return false;
        if (options.fullTrack && ! writeFile (track, name, juce::File (track.path), "Full", playlist, stop, progress))
            return false;
        // Reached only when every file of the track was written, so a playlist in the XML is
        // complete.
        playlists.push_back (std::move (playlist));
        ++exported;
    }

    if (options.xml)
    {
        // The max keeps an empty track list from dividing by zero.
        progress ((double) done / std::max (total, 1), "rekordbox XML");
        // rekordbox reads LF line ends as well; the file carries no byte-order mark.
        const auto text = ombrex::Interop::rekordboxXMLString (written, playlists).removeCharacters ("\r");
        // replaceFile answers with an error text, so an empty result means success.
        if (ombrex::replaceFile (rootFolder.getChildFile ("Ombrex stems.xml"), text.toRawUTF8(), text.getNumBytesAsUTF8())
                .isNotEmpty())
        {
            failure = "Couldn't write the rekordbox XML in " + rootFolder.getFullPathName();
            return false;
        }
    }
    return true;
}

// Copies one source into a new file at its own sample rate and records it. The audio goes to a
// partial file that becomes the target at commit, so a failure on the way never leaves a
// half-written file under the target's name.
bool StemWriter::writeFile (const ombrex::Track& track, const juce::String& name, const juce::File& source,
                            const juce::String& label, ombrex::Interop::Playlist& playlist, const std::function<bool()>& stop,
                            const std::function<void (double, const juce::String&)>& progress)
{
    // A stop returns false without setting failure, which is how callers tell it from an error.
    // The stop function may be empty, whereas progress must be callable.
    if (stop && stop())
        return false;
    const auto extension = options.format == 2 ? ".aif" : ".wav";
    const auto target = rootFolder.getChildFile (name).getChildFile (name + " [" + label + "]" + extension);
    progress ((double) done / std::max (total, 1),
              target.getFileName() + "  (" + juce::String (done + 1) + " of " + juce::String (total) + ")");
    const auto tagTitle = track.title + " [" + label + "]";

    juce::String reason;
    const auto fail = [&] (const juce::String& why) {
        failure = "Couldn't write " + target.getFullPathName() + (why.isEmpty() ? juce::String() : " (" + why + ")");
        return false;
    };

    auto reader = ombrex::AudioLoader::openReader (source);
    if (reader == nullptr || reader->sampleRate <= 0 || reader->numChannels < 1)
        return fail (ombrex::unreadableSource);

    ombrex::PartialFile partial (target);
    // The stream below reports through failed and reason, so both are declared outside the block
    // and outlive it.
    bool failed = false;
    {
        auto file = std::make_unique<juce::FileOutputStream> (partial.file(), 16384);
        if (! file->openedOk())
            return fail (file->getStatus().getErrorMessage());
        auto checked = std::make_unique<ombrex::CheckedStream> (std::move (file), failed, &reason);
        // Mono stays mono, and sources with more channels are limited to two.
        const auto channels = (unsigned) std::min (reader->numChannels, 2u);
        const int bits = options.format == 1 ? 16 : 24;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (options.format == 2)
        {
            juce::AiffAudioFormat aiff;
            writer.reset (aiff.createWriterFor (checked.get(), reader->sampleRate, channels, bits, {}, 0));
        }
        else
        {
            juce::StringPairArray info;
            info.set ("INAM", tagTitle);
            info.set ("IART", track.artist);
            info.set ("ISFT", "Ombrex");
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (checked.get(), reader->sampleRate, channels, bits, info, 0));
        }
        // When createWriterFor returns null the stream still belongs to the caller, so checked
        // keeps it until this test has passed and is released only after it.
        if (writer == nullptr)
            return fail ("the audio writer refused the file");
        checked.release(); // the writer owns it now
        // A length of -1 copies from the start to the end of the reader.
        if (! writer->writeFromAudioReader (*reader, 0, -1))
            return fail (reason);
    }
    // Closing the block destroys the writer, which may still write its header and buffered data;
    // an error there shows up only now, so this test has to follow the block and precede the
    // commit.
    if (failed)
        return fail (reason);
    if (! partial.commit())
        return fail (partial.problem());

    // The entry is a copy of the track's own data with only path and title exchanged. It is added
    // after the commit, so the collection lists no file that failed.
    auto info = ombrex::InteropBridge::toInfo (track);
    info.path = target.getFullPathName();
    info.title = tagTitle;
    written.push_back (std::move (info));
    playlist.paths.add (target.getFullPathName());
    ++done;
    progress ((double) done / std::max (total, 1), target.getFileName());
    return true;
}
}
