#include "interchange/DenonWriter.h"
#include "core/FileNames.h"
#include "interchange/DenonNames.h"
#include "interchange/DenonTags.h"
#include "core/FileReplace.h"
#include "stems/StemCache.h"

namespace DenonExport
{
namespace
{
constexpr juce::int64 wavBytesPerSecond = 176400; // 44.1 kHz, 2 channels, 16 bits
constexpr int perFolder = 999;

bool isMp3 (const ombrex::Track& track)
{
    return juce::File (track.path).hasFileExtension ("mp3");
}
}

juce::String displayName (const ombrex::Track& track)
{
    if (track.artist.isEmpty() || track.artist == "Unknown artist")
        return track.title;
    return track.artist + " - " + track.title;
}

juce::String filePrefix (int index, int count, bool numbered)
{
    if (! numbered)
        return {};
    const int width = std::max (3, juce::String (count).length());
    return juce::String (index + 1).paddedLeft ('0', width) + " ";
}

juce::String folderName (const Options& options)
{
    const auto typed = options.folder.trim();
    return ombrex::fileNameFor (ombrex::Denon::safeName (typed.isEmpty() ? juce::String ("Ombrex") : typed, 40), "Ombrex");
}

juce::int64 estimatedBytes (const std::vector<ombrex::Track>& tracks, const std::vector<int>& stemCounts, bool withStems)
{
    juce::int64 total = 0;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        const auto wav = wavBytesPerSecond * (juce::int64) std::max (0.0, t.duration);
        if (isMp3 (t))
            total += std::max<juce::int64> (0, juce::File (t.path).getSize()) + 4096;
        else
            total += wav + 4096;
        if (withStems && i < stemCounts.size())
            total += stemCounts[i] * wav;
    }
    return total;
}

juce::String refusal (const std::vector<ombrex::Track>& tracks, const std::vector<int>& stemCounts, const Options& options,
                      juce::int64 freeBytes)
{
    if (tracks.empty())
        return "None of these tracks' files can be found.";
    if (tracks.size() > (size_t) maxTracks)
        return "The players read at most 50,000 files on one drive.";
    const auto estimate = estimatedBytes (tracks, stemCounts, options.stems);
    if (freeBytes > 0 && freeBytes < estimate)
        return "Not enough room on " + options.dest.getFullPathName() + ": the export needs about "
            + juce::String ((double) estimate / 1e9, 1) + " GB and " + juce::String ((double) freeBytes / 1e9, 1)
            + " GB is free.";
    return {};
}

Writer::Writer (std::vector<ombrex::Track> t, std::vector<std::vector<ombrex::StemKind>> s, Options o)
    : tracks (std::move (t)), stems (std::move (s)), options (std::move (o)), name (folderName (options))
{
    stems.resize (tracks.size());
}

juce::File Writer::firstFolder() const
{
    return options.dest.getChildFile (ombrex::Denon::folderNames (name, (int) tracks.size())[0]);
}

bool Writer::run (const std::function<bool()>& stop, const std::function<void (double, const juce::String&)>& progress)
{
    const int n = (int) tracks.size();
    const auto mainFolders = ombrex::Denon::folderNames (name, n);
    int stemCount = 0;
    if (options.stems)
        for (const auto& s : stems)
            stemCount += (int) s.size();
    const auto stemFolders = ombrex::Denon::folderNames (name + " Stems", stemCount);
    const int total = std::max (1, n + stemCount);
    int k = 0;

    for (int i = 0; i < n; ++i)
    {
        if (stop && stop())
            return false;
        const auto& track = tracks[(size_t) i];
        const auto folder = options.dest.getChildFile (mainFolders[i / perFolder]);
        if (! folder.createDirectory())
        {
            failure = "Couldn't create " + folder.getFullPathName() + " (is the drive read-only or full?)";
            return false;
        }
        const auto prefix = filePrefix (i, n, options.numbered);
        const auto safe = ombrex::Denon::safeName (displayName (track), 60);
        const bool mp3 = isMp3 (track);
        const auto out = folder.getChildFile (prefix + safe + (mp3 ? ".mp3" : ".wav"));
        progress ((double) filesWritten / total,
                  out.getFileName() + "  (" + juce::String (filesWritten + 1) + " of " + juce::String (n + stemCount) + ")");
        const juce::File source (track.path);
        juce::String why;
        const bool ok = mp3 ? ombrex::Denon::rewriteMp3 (source, out, ombrex::Denon::Tags::of (track), &why)
                            : toWav16 (source, out, track.title, track.artist, stop, &why);
        if (! ok)
        {
            if (stop && stop())
                return false;
            failure = "Couldn't write " + out.getFullPathName() + " from " + track.path
                + (why.isEmpty() ? juce::String() : " (" + why + ")");
            return false;
        }
        ++filesWritten;
        ++(mp3 ? mp3sWritten : wavsWritten);
        progress ((double) filesWritten / total, out.getFileName());

        if (! options.stems)
            continue;
        for (auto kind : stems[(size_t) i])
        {
            if (stop && stop())
                return false;
            const auto stemFolder = options.dest.getChildFile (stemFolders[k / perFolder]);
            if (! stemFolder.createDirectory())
            {
                failure = "Couldn't create " + stemFolder.getFullPathName();
                return false;
            }
            const auto label = stemLabel (kind);
            const auto stemOut = stemFolder.getChildFile (prefix + safe + " [" + label + "].wav");
            progress ((double) filesWritten / total,
                      stemOut.getFileName() + "  (" + juce::String (filesWritten + 1) + " of " + juce::String (n + stemCount)
                          + ")");
            juce::String why;
            if (! toWav16 (ombrex::StemCache::file (track.id, kind), stemOut, track.title + " [" + label + "]", track.artist,
                           stop, &why))
            {
                if (stop && stop())
                    return false;
                failure = "Couldn't write " + stemOut.getFullPathName() + (why.isEmpty() ? juce::String() : " (" + why + ")");
                return false;
            }
            ++filesWritten;
            ++stemFilesWritten;
            ++k;
            progress ((double) filesWritten / total, stemOut.getFileName());
        }
    }
    return true;
}
}
