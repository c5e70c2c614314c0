/*
 * Reads crate files from a Subcrates folder into playlists with full paths. readSeratoCrates loads
 * each file, parseSeratoCrate pulls the track paths out of its nested records through
 * forEachRecord, and seratoDriveRoot supplies the prefix for paths stored relative to their drive.
 * A crate that can't be read is left out, and the others still load.
 */
#include "interchange/Interop.h"
#include "core/ReadFile.h"
#include "core/TextBytes.h"
#include <algorithm>

namespace ombrex::Interop
{
namespace
{
// A crate lists paths only; anything bigger than this is not a crate and is skipped unread.
constexpr juce::int64 maxCrateFileSize = 64 * 1024 * 1024;

uint32_t bigEndian32 (const uint8_t* p) noexcept
{
    // The casts come before the shifts because a byte of 128 or more shifted by 24 as a plain int
    // would overflow. 00 00 01 02 gives 258.
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
}
}

void forEachRecord (const void* data, size_t length,
                    const std::function<void (const juce::String&, const uint8_t*, size_t)>& callback)
{
    if (data == nullptr || length <= 7)
        return;
    const auto* bytes = static_cast<const uint8_t*> (data);
    size_t p = 0;
    for (;;)
    {
        // A record is a four-byte tag, a four-byte length and that many bytes of payload. p + 8 is
        // at most length here, so the subtraction can't wrap. A record that claims more than is
        // left ends the walk, and the ones before it have already been passed on.
        const size_t n = bigEndian32 (bytes + p + 4);
        if (n > length - (p + 8))
            return;
        callback (TextBytes::fromLatin1 (bytes + p, 4), bytes + p + 8, n);
        p += 8 + n;
        // Fewer than eight bytes left can't hold another header and are ignored.
        if (p + 8 > length)
            return;
    }
}

juce::StringArray parseSeratoCrate (const juce::MemoryBlock& bytes)
{
    juce::StringArray paths;
    forEachRecord (bytes.getData(), bytes.getSize(), [&] (const juce::String& tag, const uint8_t* payload, size_t size) {
        if (tag != "otrk")
            return;
        // The payload of an otrk record is itself a list of records, so the same walk runs again
        // inside it.
        forEachRecord (payload, size, [&] (const juce::String& inner, const uint8_t* p, size_t n) {
            if (inner == "ptrk")
                paths.add (TextBytes::fromUTF16 (p, n, true, false));
        });
    });
    return paths;
}

juce::String seratoDriveRoot (const juce::String& folderPath, const juce::String& userName)
{
    // The components after a mount folder, as long as the folder lies strictly inside that many of them.
    auto components = [&] (const juce::String& prefix) {
        return juce::StringArray::fromTokens (folderPath.substring (prefix.length()), "/", "");
    };
    auto nonEmpty = [] (juce::StringArray parts) {
        parts.removeEmptyStrings();
        return parts;
    };

    if (folderPath.startsWith ("/Volumes/"))
        return "/Volumes/" + components ("/Volumes/")[0] + "/";

    // Linux mounts removable drives as /run/media/USER/LABEL, /media/USER/LABEL,
    // /media/LABEL or /mnt/LABEL; a crate folder inside one resolves against it.
    if (folderPath.startsWith ("/run/media/"))
    {
        const auto parts = nonEmpty (components ("/run/media/"));
        if (parts.size() >= 3)
            return "/run/media/" + parts[0] + "/" + parts[1] + "/";
    }
    else if (folderPath.startsWith ("/media/"))
    {
        const auto parts = nonEmpty (components ("/media/"));
        // For the user "dj", /media/dj/STICK/_Serato_ gives /media/dj/STICK/. When the first
        // folder isn't the user's name, it is taken as the label itself: /media/STICK/_Serato_
        // gives /media/STICK/.
        if (parts.size() >= 3 && userName.isNotEmpty() && parts[0] == userName)
            return "/media/" + parts[0] + "/" + parts[1] + "/";
        if (parts.size() >= 2)
            return "/media/" + parts[0] + "/";
    }
    else if (folderPath.startsWith ("/mnt/"))
    {
        const auto parts = nonEmpty (components ("/mnt/"));
        if (parts.size() >= 2)
            return "/mnt/" + parts[0] + "/";
    }
    return "/";
}

std::vector<Playlist> readSeratoCrates (const juce::File& seratoFolder, juce::StringArray* skipped)
{
    std::vector<Playlist> playlists;
    const auto root = seratoDriveRoot (seratoFolder.getFullPathName(), juce::SystemStats::getLogonName());

    const auto crates = seratoFolder.getChildFile ("Subcrates").findChildFiles (juce::File::findFiles, false, "*.crate");
    for (const auto& crate : crates)
    {
        juce::MemoryBlock bytes;
        if (const auto problem = readWholeFile (crate, maxCrateFileSize, bytes); problem.isNotEmpty())
        {
            if (skipped != nullptr)
                skipped->add (crate.getFileName() + " (" + problem + ")");
            continue;
        }

        Playlist list;
        // "Sets%%Warm" becomes "Sets / Warm", the form that rekordboxXMLString splits into
        // folders.
        list.name = crate.getFileNameWithoutExtension().replace ("%%", " / ");
        for (const auto& path : parseSeratoCrate (bytes))
            list.paths.add (path.startsWithChar ('/') ? path : root + path);
        playlists.push_back (std::move (list));
    }

    // The order of a folder listing depends on the file system, so the result is sorted, ignoring
    // case and with numbers by value: "Set 2" comes before "Set 10".
    std::stable_sort (playlists.begin(), playlists.end(),
                      [] (const Playlist& a, const Playlist& b) { return a.name.compareNatural (b.name, false) < 0; });
    if (skipped != nullptr)
        skipped->sortNatural();
    return playlists;
}
}
