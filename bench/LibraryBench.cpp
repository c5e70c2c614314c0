// Times library.json save and load and look-up by identifier, side by side with
// nlohmann's writer, simdjson's DOM parser and a plain hash map, for two libraries of
// 20,000 tracks and 200 mixes of 30 entries: the large one (tracks with grids, hot cues
// and names) and one like a user's (tracks with what an import and an analysis give
// them, mixes with the transitions the presets make). The text is written again and
// again by one writer, as the library's saves write it, and first in a fresh process
// that has just read the file, as the first save after start-up; loads are timed warm,
// and cold in a fresh process each, as at start-up. Built with the project, not run by
// ctest.
//
//   tamberlo_bench_library               the timings
//   tamberlo_bench_library --file        only the library file's: text, save and loads
//   tamberlo_bench_library --lookup      only the look-ups by identifier
//   tamberlo_bench_library --write DIR [user]  only writes the large library (or the user's)
//                                        into the data folder DIR
#include "BenchLibrary.h"
#include "BenchTiming.h"
#include "library/Library.h"
#include "library/LibraryFile.h"
#include "core/FileReplace.h"
#include "core/JsonText.h"
#include "library/Identifiers.h"
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>

namespace
{
using bench::Clock;
using bench::median;
using bench::millisecondsSince;
using bench::report;

template <typename Work>
double medianMilliseconds (int runs, Work&& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        work();
        times.push_back (millisecondsSince (start));
    }
    return median (times);
}

juce::String ms (double value)
{
    return juce::String (value, 1) + " ms";
}

struct BulkWrites
{
    int writes = 0;
    juce::int64 bytes = 0;
    double seconds = 0.0;
};

/** A bulk re-analysis of the whole library in the data folder as the message thread sees it, its
    writes spaced `spacingMs` apart: results arrive
    `perSecond` a second for `seconds` while analyses are pending, each changing one track
    and asking for a save, as every applied result does; then the last one. Counts the
    writes of library.json and their bytes. */
BulkWrites reanalyse (int spacingMs, double seconds, int perSecond)
{
    BulkWrites counted;
    std::atomic<int> writes { 0 };
    std::atomic<juce::int64> bytes { 0 };
    ombrex::Library::Options options;
    options.bulkWriteIntervalMs = spacingMs;
    options.writeFile = [&] (const juce::File& file, const std::vector<ombrex::Track>& t, const std::vector<ombrex::Mix>& m) {
        auto error = ombrex::LibraryFile::save (file, t, m);
        ++writes;
        bytes += file.getSize();
        return error;
    };
    ombrex::Library library (options);
    library.load();
    library.setPendingAnalyses ((int) library.tracks().size());
    const auto start = Clock::now();
    for (size_t i = 0; millisecondsSince (start) < seconds * 1000.0; ++i)
    {
        // As an analysis result is applied: one analysis fewer in flight, then the edit saves.
        library.setPendingAnalyses (library.pendingAnalyses() - 1);
        library.edit (library.tracks()[(i * 7919) % library.tracks().size()].id,
                      [] (ombrex::Track& track) { track.energy = std::fmod (track.energy + 0.01, 1.0); });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000 / perSecond);
    }
    library.setPendingAnalyses (0);
    library.save();
    library.flush();
    counted.seconds = millisecondsSince (start) / 1000.0;
    counted.writes = writes;
    counted.bytes = bytes;
    return counted;
}
juce::String ratio (double ours, double theirs)
{
    return juce::String (ours / theirs, 2) + "x";
}

/** Look-ups by identifier in the library of the data folder, side by side with a
    std::string hash map; true when every one found. */
bool timeLookups (std::mt19937& random)
{
    // Look-ups as the library screen makes them: an existing identifier per painted
    // row, in a shuffled order. The identifiers asked for are copies made in the
    // tracks' order, as are the std::string keys of the hash map they are compared
    // with, so both read their query texts from the same kind of memory.
    ombrex::Library library;
    library.load();
    std::vector<juce::String> ids;
    std::vector<std::string> plainIds;
    for (auto& t : library.tracks())
    {
        ids.push_back (juce::String (t.id.toRawUTF8()));
        plainIds.push_back (t.id.toStdString());
    }
    std::vector<size_t> order (ids.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle (order.begin(), order.end(), random);

    constexpr int lookups = 1000000;
    size_t found = 0;
    auto start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        found += library.track (ids[order[(size_t) i % order.size()]]) != nullptr ? 1 : 0;
    const auto lookupNs = millisecondsSince (start) * 1.0e6 / lookups;

    std::unordered_map<std::string, size_t> plain;
    for (size_t i = 0; i < plainIds.size(); ++i)
        plain.emplace (plainIds[i], i);
    size_t plainFound = 0;
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        plainFound += plain.count (plainIds[order[(size_t) i % order.size()]]);
    const auto plainNs = millisecondsSince (start) * 1.0e6 / lookups;

    // Finding a track and reading it, as a painted row does.
    double sum = 0.0;
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        sum += library.track (ids[order[(size_t) i % order.size()]])->duration;
    const auto useNs = millisecondsSince (start) * 1.0e6 / lookups;
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        sum += library.tracks()[plain.find (plainIds[order[(size_t) i % order.size()]])->second].duration;
    const auto plainUseNs = millisecondsSince (start) * 1.0e6 / lookups;

    // What a look-up by text spends reading the text's 128 bits, and a look-up by bits
    // already read, as a caller that keeps them makes it.
    std::vector<ombrex::IdentifierBits> bits;
    for (const auto& id : ids)
        bits.push_back (*ombrex::identifierBits (id));
    uint64_t parsed = 0;
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        parsed += ombrex::identifierBits (ids[order[(size_t) i % order.size()]])->low;
    const auto parseNs = millisecondsSince (start) * 1.0e6 / lookups;
    size_t foundByBits = 0;
    start = Clock::now();
    for (int i = 0; i < lookups; ++i)
        foundByBits += library.track (bits[order[(size_t) i % order.size()]]) != nullptr ? 1 : 0;
    const auto bitsNs = millisecondsSince (start) * 1.0e6 / lookups;

    report ("lookup by id: " + juce::String (lookupNs, 1) + " ns each over " + juce::String (lookups) + " ("
            + juce::String ((int) found) + " found), std::string hash map " + juce::String (plainNs, 1) + " ns");
    report ("lookup and reading the track: " + juce::String (useNs, 1) + " ns, with the std::string hash map "
            + juce::String (plainUseNs, 1) + " ns (" + juce::String (sum > 0.0 ? "read" : "none") + ")");
    report ("lookup by id already read into its bits: " + juce::String (bitsNs, 1) + " ns (" + juce::String ((int) foundByBits)
            + " found); reading the bits from the text alone " + juce::String (parseNs, 1) + " ns ("
            + juce::String (parsed != 0 ? "read" : "none") + ")");
    return found == (size_t) lookups && plainFound == (size_t) lookups && foundByBits == (size_t) lookups;
}

double processCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/** One load of library.json in a process that has read nothing yet, as at start-up:
    `what` is "ours" (the library's load), "simdjson" (its DOM parser reading the file) or
    "nlohmann" (reading the file and parsing it); prints the milliseconds of wall time
    and of CPU time (of all the process's threads). */
int loadOnce (const juce::String& what, const juce::File& file)
{
    // What was read is freed after the clock stops.
    const auto path = file.getFullPathName().toStdString();
    ::setenv ("OMBREX_DATA", file.getParentDirectory().getFullPathName().toRawUTF8(), 1);
    ombrex::Library library;
    simdjson::dom::parser parser;
    nlohmann::json document;
    size_t count = 0;
    const auto start = Clock::now();
    const auto startCpu = processCpuMilliseconds();
    if (what == "ours")
    {
        library.load();
        count = library.tracks().size();
    }
    else if (what == "simdjson")
    {
        simdjson::dom::element root;
        if (parser.load (path).get (root) == simdjson::SUCCESS)
            count = root["tracks"].get_array().size();
    }
    else
    {
        document = nlohmann::json::parse (file.loadFileAsString().toStdString());
        count = document["tracks"].size();
    }
    const auto elapsed = millisecondsSince (start);
    std::printf ("%.3f %.3f\n", elapsed, processCpuMilliseconds() - startCpu);
    return count == 20000 ? 0 : 1;
}

/** The first write of the library file in a process that has just read it, as the first
    save after start-up: `what` is "ours" (the text as the library's own writer writes it
    after a load, sized from the file read), "ours-save" (the library's save, file
    replacement included), "nlohmann" (dump(2) of the document parsed from the file) or
    "nlohmann-save" (that dump and the same file replacement). Prints the milliseconds of
    wall time and of CPU time. */
int writeOnce (const juce::String& what, const juce::File& file)
{
    ::setenv ("OMBREX_DATA", file.getParentDirectory().getFullPathName().toRawUTF8(), 1);
    const bool ours = what.startsWith ("ours"), save = what.endsWith ("-save");
    ombrex::Library library;
    nlohmann::ordered_json document;
    if (ours)
        library.load();
    else
        document = nlohmann::ordered_json::parse (file.loadFileAsString().toStdString());
    ombrex::LibraryFile::Writer writer;
    writer.expect ((size_t) file.getSize()); // as the library's first save sizes its text: from the file it replaces
    const auto other = file.getSiblingFile ("nlohmann.json");
    size_t bytes = 0;
    juce::String error;
    const auto start = Clock::now();
    const auto startCpu = processCpuMilliseconds();
    if (ours && save)
        error = library.saveNow();
    else if (ours)
        bytes = writer.text (library.tracks(), library.mixes()).size();
    else
    {
        const auto written = document.dump (2);
        bytes = written.size();
        if (save)
            error = ombrex::replaceFile (other, written.data(), written.size());
    }
    const auto elapsed = millisecondsSince (start);
    std::printf ("%.3f %.3f\n", elapsed, processCpuMilliseconds() - startCpu);
    other.deleteFile();
    return error.isEmpty() && (save || bytes > 0) ? 0 : 1;
}

struct Times
{
    std::vector<double> wall, cpu;
};

/// A load or first write in a fresh process (this program run with `option`, --load-once or
/// --write-once): adds its wall and CPU milliseconds.
void inFreshProcess (const char* option, const juce::String& what, const juce::File& file, Times& times)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! child.start (juce::StringArray { self, option, what, file.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return;
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    if (child.getExitCode() != 0)
        report (juce::String ("the fresh ") + what + " (" + option + ") failed");
    // The library's log shares the output: the times are the last line.
    const auto last = juce::StringArray::fromTokens (juce::StringArray::fromLines (output.trim()).strings.getLast(), false);
    times.wall.push_back (last[0].getDoubleValue());
    times.cpu.push_back (last[1].getDoubleValue());
}

/** Text, save and loads of one library (already filled), side by side with nlohmann's
    writer and simdjson's and nlohmann's parsers; the runs of each pair alternate. The
    text is written again and again by one writer, as the library's saves write it (each
    sized from the last), and first in a fresh process that has just read the file. */
void timeFile (const juce::String& name, ombrex::Library& library, const juce::File& file, int runs)
{
    if (auto error = library.saveNow(); error.isNotEmpty())
        report ("save failed: " + error);
    const auto document = nlohmann::ordered_json::parse (file.loadFileAsString().toStdString());
    const auto other = file.getSiblingFile ("nlohmann.json");
    std::vector<double> text, dump, save, dumpSave;
    size_t bytes = 0;
    ombrex::LibraryFile::Writer writer;
    writer.expect ((size_t) file.getSize());
    for (int run = 0; run < runs; ++run)
    {
        auto start = Clock::now();
        bytes += writer.text (library.tracks(), library.mixes()).size();
        text.push_back (millisecondsSince (start));
        start = Clock::now();
        bytes += document.dump (2).size();
        dump.push_back (millisecondsSince (start));
        start = Clock::now();
        if (auto error = library.saveNow(); error.isNotEmpty())
            report ("save failed: " + error);
        save.push_back (millisecondsSince (start));
        start = Clock::now();
        const auto written = document.dump (2);
        ombrex::replaceFile (other, written.data(), written.size());
        dumpSave.push_back (millisecondsSince (start));
    }
    other.deleteFile();

    // The tracks alone, without the mixes' many small objects (transition curves' points),
    // which nlohmann writes slowly and ours quickly: what the ratio is where the text is
    // mostly numbers and words.
    nlohmann::ordered_json tracksDocument = document;
    tracksDocument["mixes"] = nlohmann::ordered_json::array();
    const std::vector<ombrex::Mix> noMixes;
    ombrex::LibraryFile::Writer tracksWriter;
    std::vector<double> tracksText, tracksDump;
    for (int run = 0; run < runs; ++run)
    {
        auto start = Clock::now();
        bytes += tracksWriter.text (library.tracks(), noMixes).size();
        tracksText.push_back (millisecondsSince (start));
        start = Clock::now();
        bytes += tracksDocument.dump (2).size();
        tracksDump.push_back (millisecondsSince (start));
    }

    // Warm loads: read, parse, build the tracks and mixes, check identifiers. Then
    // simdjson's DOM parse of the same file (read and parse), and our reader alone.
    std::vector<double> load, read, simdjsonLoad;
    const auto path = file.getFullPathName().toStdString();
    for (int run = 0; run < runs; ++run)
    {
        auto start = Clock::now();
        {
            ombrex::Library loaded;
            loaded.load();
            if (loaded.tracks().size() != library.tracks().size() || loaded.mixes().size() != library.mixes().size())
                report ("load gave the wrong counts");
        }
        load.push_back (millisecondsSince (start));
        start = Clock::now();
        if (ombrex::LibraryFile::read (file).tracks.size() != library.tracks().size())
            report ("read gave the wrong counts");
        read.push_back (millisecondsSince (start));
        start = Clock::now();
        {
            simdjson::dom::parser parser;
            simdjson::dom::element root;
            if (parser.load (path).get (root) != simdjson::SUCCESS)
                report ("simdjson could not parse the file");
        }
        simdjsonLoad.push_back (millisecondsSince (start));
    }
    // Our reader's parts: the file into memory, our checked parse of it.
    const auto fileMs = medianMilliseconds (runs, [&] {
        if (simdjson::padded_string::load (path).error() != simdjson::SUCCESS)
            report ("the file could not be read");
    });
    const auto loadedText = simdjson::padded_string::load (path);
    const auto parseMs = medianMilliseconds (runs, [&] {
        ombrex::json::Document parsed;
        if (parsed.parsePadded (loadedText.value_unsafe().data(), loadedText.value_unsafe().size()).failed())
            report ("the file did not parse");
    });

    // Cold loads, each in a fresh process, in turns; twice the runs, as they vary most.
    Times fresh, freshSimdjson, freshNlohmann, coldText, coldDump, coldSave, coldDumpSave;
    for (int run = 0; run < 2 * runs; ++run)
    {
        inFreshProcess ("--load-once", "ours", file, fresh);
        inFreshProcess ("--load-once", "simdjson", file, freshSimdjson);
        inFreshProcess ("--load-once", "nlohmann", file, freshNlohmann);
        inFreshProcess ("--write-once", "ours", file, coldText);
        inFreshProcess ("--write-once", "nlohmann", file, coldDump);
        inFreshProcess ("--write-once", "ours-save", file, coldSave);
        inFreshProcess ("--write-once", "nlohmann-save", file, coldDumpSave);
    }
    if (bytes == 0)
        report ("nothing was written");

    const auto range = [] (std::vector<double> v) {
        std::sort (v.begin(), v.end());
        return ms (v[v.size() / 2]) + " (" + juce::String (v.front(), 1) + "-" + juce::String (v.back(), 1) + ")";
    };
    report (name + ": 20000 tracks and 200 mixes of 30 entries, library.json " + juce::String (file.getSize() / 1024)
            + " KiB; medians (and ranges) of " + juce::String (runs) + " runs, " + juce::String (2 * runs)
            + " of the loads in a fresh process");
    report (name + " write text again and again: ours " + range (text) + ", nlohmann dump(2) " + range (dump) + ": "
            + ratio (median (text), median (dump)) + " (aim 1.5x)");
    report (name + " write the tracks alone again and again: ours " + range (tracksText) + ", nlohmann dump(2) "
            + range (tracksDump) + ": " + ratio (median (tracksText), median (tracksDump)));
    report (name + " write text first in a fresh process: ours " + range (coldText.wall) + ", nlohmann dump(2) "
            + range (coldDump.wall) + ": " + ratio (median (coldText.wall), median (coldDump.wall)) + " (aim 1.5x)");
    report (name + " save to disk again and again: ours " + range (save) + ", nlohmann dump(2) and the same file replacement "
            + range (dumpSave) + ": " + ratio (median (save), median (dumpSave)));
    report (name + " save to disk first in a fresh process: ours " + range (coldSave.wall) + ", nlohmann "
            + range (coldDumpSave.wall) + ": " + ratio (median (coldSave.wall), median (coldDumpSave.wall)));
    report (name + " load in a fresh process: ours " + range (fresh.wall) + ", simdjson DOM parse " + range (freshSimdjson.wall)
            + ": " + ratio (median (fresh.wall), median (freshSimdjson.wall)) + " (aim 2x); nlohmann parse "
            + range (freshNlohmann.wall));
    report (name + " the same loads' CPU time: ours " + range (fresh.cpu) + ", simdjson " + range (freshSimdjson.cpu) + ": "
            + ratio (median (fresh.cpu), median (freshSimdjson.cpu)) + "; nlohmann " + range (freshNlohmann.cpu));
    report (name + " load warm: ours " + range (load) + " (reading the file alone " + range (read) + "), simdjson DOM parse "
            + range (simdjsonLoad) + ": " + ratio (median (load), median (simdjsonLoad)));
    report (name + " our reader's parts: the file into memory " + ms (fileMs) + ", the checked parse " + ms (parseMs)
            + ", building the tracks and mixes the rest of " + ms (median (read)));
}
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (argc == 4 && juce::String (argv[1]) == "--load-once")
        return loadOnce (argv[2], juce::File (argv[3]));
    if (argc == 4 && juce::String (argv[1]) == "--write-once")
        return writeOnce (argv[2], juce::File (argv[3]));
    if ((argc == 3 || argc == 4) && juce::String (argv[1]) == "--write")
    {
        // Only writes the large library, or with "user" the user's, into a data folder
        // (bench/startup.sh starts the program on it).
        const juce::File data (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        data.createDirectory();
        ::setenv ("OMBREX_DATA", data.getFullPathName().toRawUTF8(), 1);
        std::mt19937 random (20240501);
        ombrex::Library library;
        if (argc == 4 && juce::String (argv[3]) == "user")
            bench::fillUserLibrary (library, random);
        else
            bench::fillLibrary (library, random);
        const auto error = library.saveNow();
        report (error.isEmpty() ? "wrote " + data.getChildFile ("library.json").getFullPathName() : "save failed: " + error);
        return error.isEmpty() ? 0 : 1;
    }
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamberlo-bench", "", false);
    folder.createDirectory();
    ::setenv ("OMBREX_DATA", folder.getFullPathName().toRawUTF8(), 1);
    const auto file = folder.getChildFile ("library.json");
    constexpr int runs = 5;
    if (argc == 2 && juce::String (argv[1]) == "--lookup")
    {
        std::mt19937 random (20240501);
        {
            ombrex::Library library;
            bench::fillLibrary (library, random);
            library.saveNow();
        }
        const auto allFound = timeLookups (random);
        folder.deleteRecursively();
        return allFound ? 0 : 1;
    }
    const bool fileOnly = argc == 2 && juce::String (argv[1]) == "--file";

    std::mt19937 random (20240501);
    {
        ombrex::Library library;
        bench::fillUserLibrary (library, random);
        timeFile ("user's library", library, file, runs);
    }
    file.deleteFile();

    double editMs = 0, longestTurnMs = 0;
    {
        ombrex::Library library;
        bench::fillLibrary (library, random);
        timeFile ("large library", library, file, runs);
        if (fileOnly)
        {
            folder.deleteRecursively();
            return 0;
        }

        // What an edit costs the message thread: the save request and, when the
        // changes have settled, the copy handed to the writer thread.
        // The copy is made a chunk of tracks per message-loop turn, the mixes in the
        // last: the longest of those turns is what holds the window up.
        std::vector<double> longestTurns;
        editMs = medianMilliseconds (runs, [&] {
            double longestTurn = 0.0;
            library.edit (library.tracks()[7].id, [] (ombrex::Track& edited) { edited.rating = (edited.rating + 1) % 6; });
            auto turn = Clock::now();
            library.save();
            ombrex::LibraryWriter::Snapshot copy;
            copy.tracks.reserve (library.tracks().size());
            for (size_t at = 0; at < library.tracks().size(); at += ombrex::Library::snapshotChunk)
            {
                const auto end = std::min (library.tracks().size(), at + ombrex::Library::snapshotChunk);
                copy.tracks.insert (copy.tracks.end(), library.tracks().begin() + (std::ptrdiff_t) at,
                                    library.tracks().begin() + (std::ptrdiff_t) end);
                if (end < library.tracks().size())
                {
                    longestTurn = std::max (longestTurn, millisecondsSince (turn));
                    turn = Clock::now();
                }
            }
            copy.mixes = library.mixes();
            longestTurns.push_back (std::max (longestTurn, millisecondsSince (turn)));
            if (copy.tracks.size() != library.tracks().size())
                report ("the copy lost tracks");
        });
        std::sort (longestTurns.begin(), longestTurns.end());
        longestTurnMs = longestTurns[longestTurns.size() / 2];
    }
    report ("an edit on the message thread: the longest message-loop turn (median over runs) " + ms (longestTurnMs)
            + " (the whole copy for the writer " + ms (editMs) + ", in turns of "
            + juce::String ((int) ombrex::Library::snapshotChunk) + " tracks)");
    const auto lookupsFound = timeLookups (random);

    // Re-analysing the whole library at start: writes of library.json a minute, writing
    // after every result (no spacing, as before) and at most every five seconds.
    for (const int spacing : { 0, 5000 })
    {
        const auto w = reanalyse (spacing, 30.0, 20);
        report ("bulk re-analysis, 20 results a second for " + juce::String (w.seconds, 1) + " s, "
                + (spacing == 0 ? juce::String ("writes not spaced") : "writes spaced " + juce::String (spacing) + " ms") + ": "
                + juce::String (w.writes) + " writes, "
                + juce::String (juce::roundToInt ((double) w.bytes / (1 << 20) / w.seconds * 60.0)) + " MiB written a minute");
    }

    folder.deleteRecursively();
    return lookupsFound ? 0 : 1;
}
