/*
 * Edits a groove in memory and converts it to and from its JSON object. The reader gives missing
 * values a default, clamps numbers and sends each clip through the same place() that edits use, so
 * loaded lanes come out sorted and without overlaps. The writer leaves out clip fields that are
 * zero, which the reader's defaults restore. The last two functions work out which phrase files a
 * groove needs and which of those listed as trash may go.
 */
#include "sampler/Groove.h"
#include "sampler/SamplerJson.h"
#include <algorithm>
#include <set>

namespace ombrex::sampler
{
namespace
{
using json::member;

/// Clamps into lo..hi, and to lo when the range is empty.
double limitTo (double value, double lo, double hi)
{
    // The outer max lets lo win: for lo 0 and hi -0.25 the min gives at most -0.25 and the max
    // returns 0, where std::clamp would be undefined. A NaN also ends as lo, because comparisons
    // with it are false.
    return std::max (lo, std::min (value, hi));
}

// The writers and the readers share these names, so a property cannot be spelled differently in
// the two directions.
struct Keys
{
    const json::Key bpm { "bpm" }, bars { "bars" }, masterVolume { "masterVolume" }, limiter { "limiter" }, phrases { "phrases" },
        tracks { "tracks" }, id { "id" }, name { "name" }, file { "file" }, gain { "gain" }, layers { "layers" },
        volume { "volume" }, pan { "pan" }, mute { "mute" }, solo { "solo" }, recording { "recording" }, input { "input" },
        stereo { "stereo" }, monitor { "monitor" }, clips { "clips" }, phrase { "phrase" }, bar { "bar" },
        trimStart { "trimStart" }, trimEnd { "trimEnd" }, offset { "offset" }, gainDb { "gainDb" }, fadeIn { "fadeIn" },
        fadeOut { "fadeOut" }, reverse { "reverse" }, semitones { "semitones" }, cents { "cents" };
};

const Keys& keys()
{
    static const Keys k;
    return k;
}

// A phrase length in bars for callers of Clip::limit() that don't know the real one; at over four
// million beats it leaves ordinary offsets alone.
constexpr int anyPhraseLength = 1 << 20;

// Compares half-open bar ranges, so clips that only touch don't overlap: bars 0 to 3 (bar 0,
// length 4) leave bar 4 free. The 64-bit sums keep large bar numbers from overflowing.
bool overlaps (const Clip& a, int bar, int bars)
{
    return ! ((juce::int64) a.bar + a.bars <= bar || a.bar >= (juce::int64) bar + bars);
}

juce::var clipToVar (const Clip& c)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.phrase, c.phrase);
    o->setProperty (k.bar, c.bar);
    o->setProperty (k.bars, c.bars);
    // Leaving out a zero loses nothing, since clipFromVar() reads a missing field as 0.
    auto optional = [o] (const juce::Identifier& key, double value) {
        if (value != 0.0)
            o->setProperty (key, value);
    };
    optional (k.trimStart, c.trimStart);
    optional (k.trimEnd, c.trimEnd);
    optional (k.offset, c.offset);
    optional (k.gainDb, c.gainDb);
    optional (k.fadeIn, c.fadeIn);
    optional (k.fadeOut, c.fadeOut);
    if (c.reverse)
        o->setProperty (k.reverse, true);
    if (c.semitones != 0)
        o->setProperty (k.semitones, c.semitones);
    if (c.cents != 0)
        o->setProperty (k.cents, c.cents);
    // The var takes over the reference-counted object, so nothing has to delete it.
    return juce::var (o);
}

// Takes the numbers without a range; place() and Clip::limit() clamp them afterwards, because the
// limits depend on the groove's and the phrase's length.
Clip clipFromVar (const json::In& v)
{
    const auto& k = keys();
    Clip c;
    c.phrase = json::text (member (v, k.phrase));
    c.bar = json::integer (member (v, k.bar), 0);
    c.bars = json::integer (member (v, k.bars), 1);
    c.trimStart = json::number (member (v, k.trimStart), 0);
    c.trimEnd = json::number (member (v, k.trimEnd), 0);
    c.offset = json::number (member (v, k.offset), 0);
    c.gainDb = json::number (member (v, k.gainDb), 0);
    c.fadeIn = json::number (member (v, k.fadeIn), 0);
    c.fadeOut = json::number (member (v, k.fadeOut), 0);
    c.reverse = json::boolean (member (v, k.reverse), false);
    c.semitones = json::integer (member (v, k.semitones), 0);
    c.cents = json::integer (member (v, k.cents), 0);
    return c;
}

juce::var phraseToVar (const Phrase& p)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.id, p.id);
    o->setProperty (k.name, p.name);
    o->setProperty (k.file, p.file);
    o->setProperty (k.bpm, p.bpm);
    o->setProperty (k.bars, p.bars);
    o->setProperty (k.gain, p.gain);
    if (! p.layers.isEmpty())
    {
        juce::Array<juce::var> layers;
        for (const auto& layer : p.layers)
            layers.add (layer);
        o->setProperty (k.layers, layers);
    }
    return juce::var (o);
}

Phrase phraseFromVar (const json::In& v)
{
    const auto& k = keys();
    Phrase p;
    p.id = json::text (member (v, k.id));
    p.name = json::text (member (v, k.name));
    p.file = json::fileName (member (v, k.file));
    p.bpm = json::number (member (v, k.bpm), 120, 40, 250);
    p.bars = json::integer (member (v, k.bars), 1, 1, maxPhraseBars);
    p.gain = json::number (member (v, k.gain), 1, 0, 2);
    // An entry for which fileName() gives an empty string is skipped; the others keep their order,
    // oldest first.
    json::forEach (member (v, k.layers), [&p] (const json::In& layer) {
        if (const auto name = json::fileName (layer); name.isNotEmpty())
            p.layers.add (name);
    });
    return p;
}

juce::var trackToVar (const GrooveTrack& t)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.name, t.name);
    o->setProperty (k.volume, t.volume);
    o->setProperty (k.pan, t.pan);
    o->setProperty (k.mute, t.mute);
    o->setProperty (k.solo, t.solo);
    if (t.recording)
        o->setProperty (k.recording, true);
    // Written as a word; on reading, anything but "input", a missing value included, means mics.
    o->setProperty (k.input, t.input == GrooveTrack::lineInput ? "input" : "mics");
    o->setProperty (k.stereo, t.stereo);
    o->setProperty (k.monitor, t.monitor);
    juce::Array<juce::var> clips;
    for (const auto& c : t.clips)
        clips.add (clipToVar (c));
    o->setProperty (k.clips, clips);
    return juce::var (o);
}

// Leaves the clips out: fromJson() adds them once the lane is in the groove, as they need its
// length and its phrases.
GrooveTrack trackFromVar (const json::In& v)
{
    const auto& k = keys();
    GrooveTrack t;
    t.name = json::text (member (v, k.name));
    t.volume = json::number (member (v, k.volume), 0.8, 0, 1);
    t.pan = json::number (member (v, k.pan), 0, -1, 1);
    t.mute = json::boolean (member (v, k.mute), false);
    t.solo = json::boolean (member (v, k.solo), false);
    t.recording = json::boolean (member (v, k.recording), false);
    t.input = json::text (member (v, k.input)) == "input" ? GrooveTrack::lineInput : GrooveTrack::mics;
    t.stereo = json::boolean (member (v, k.stereo), false);
    t.monitor = json::boolean (member (v, k.monitor), false);
    return t;
}
}

//==============================================================================
void Clip::limit (int phraseBars)
{
    // Each limit uses the values settled before it, so the order matters. With bars 1 (4 beats),
    // trimStart 3 and trimEnd 2, trimEnd drops to 0.75 and 0.25 beats stay audible; a fadeIn of 1
    // then becomes 0.25 and leaves 0 for fadeOut. The offset stops a quarter beat before the
    // phrase's end, at 3.75 for one bar.
    offset = limitTo (offset, 0, std::max (0.0, phraseBars * 4.0 - 0.25));
    const double length = bars * 4.0;
    trimStart = limitTo (trimStart, 0, length - 0.25);
    trimEnd = limitTo (trimEnd, 0, length - trimStart - 0.25);
    const double audible = length - trimStart - trimEnd;
    fadeIn = limitTo (fadeIn, 0, audible);
    fadeOut = limitTo (fadeOut, 0, audible - fadeIn);
    gainDb = limitTo (gainDb, -24, 12);
    semitones = std::clamp (semitones, -24, 24);
    cents = std::clamp (cents, -50, 50);
}

juce::String newPhraseId()
{
    // The text is 32 hexadecimal digits without dashes; the digit that holds the UUID version is
    // the 13th, so the first 12 are all random.
    return juce::Uuid().toString().toLowerCase().substring (0, 12);
}

Groove::Groove()
{
    for (int i = 1; i <= 4; ++i)
    {
        GrooveTrack t;
        t.name = "Track " + juce::String (i);
        tracks.push_back (std::move (t));
    }
}

// The pointer goes into `phrases`, so it must not be kept across a change to that list.
const Phrase* Groove::phrase (const juce::String& id) const
{
    for (const auto& p : phrases)
        if (p.id == id)
            return &p;
    return nullptr;
}

void Groove::place (int track, Clip clip)
{
    if (track < 0 || track >= (int) tracks.size())
        return;
    // At least 1, so that neither clamp below gets an upper bound under its lower one. In a groove
    // of 16 bars, a clip at bar 20 with 8 bars becomes bar 15 with 1 bar.
    const int grooveBars = std::max (1, bars);
    clip.bar = std::clamp (clip.bar, 0, grooveBars - 1);
    clip.bars = std::clamp (clip.bars, 1, grooveBars - clip.bar);
    // Has to follow the clamping of `bars`, from which the trims and fades get their room. A clip
    // with all these fields at zero has nothing to clamp.
    if (clip.trimStart != 0 || clip.trimEnd != 0 || clip.offset != 0 || clip.gainDb != 0 || clip.fadeIn != 0 || clip.fadeOut != 0
        || clip.reverse || clip.semitones != 0 || clip.cents != 0)
        clip.limit (anyPhraseLength);

    auto& lane = tracks[(size_t) track].clips;
    std::vector<Clip> kept;
    kept.reserve (lane.size() + 1);
    for (auto& old : lane)
    {
        // A clip that overlaps and starts at or after the new one meets neither branch and is
        // dropped.
        if (! overlaps (old, clip.bar, clip.bars))
            kept.push_back (std::move (old));
        else if (old.bar < clip.bar)
        {
            // Only the part before the new clip survives: an old clip on bars 0 to 7 with a new
            // one on bars 4 and 5 keeps 0 to 3, and bars 6 and 7 become empty.
            old.bars = clip.bar - old.bar;
            // The shorter clip may no longer have room for its trims and fades.
            old.limit (anyPhraseLength);
            kept.push_back (std::move (old));
        }
    }
    kept.push_back (std::move (clip));
    // The new clip was appended last; sorting moves it to its place by bar.
    std::stable_sort (kept.begin(), kept.end(), [] (const Clip& a, const Clip& b) { return a.bar < b.bar; });
    lane = std::move (kept);
}

const Clip* Groove::clipAt (int track, int bar) const
{
    if (track < 0 || track >= (int) tracks.size())
        return nullptr;
    for (const auto& c : tracks[(size_t) track].clips)
        if (c.bar <= bar && (juce::int64) bar < (juce::int64) c.bar + c.bars)
            return &c;
    return nullptr;
}

void Groove::removeAt (int track, int bar)
{
    if (const auto* c = clipAt (track, bar))
    {
        auto& lane = tracks[(size_t) track].clips;
        // The clips lie in one contiguous block, so the pointer's distance from its start is the
        // index to erase. A bad lane index has already given null from clipAt().
        lane.erase (lane.begin() + (c - lane.data()));
    }
}

bool Groove::audible (int track) const
{
    if (track < 0 || track >= (int) tracks.size())
        return false;
    const bool anySolo = std::any_of (tracks.begin(), tracks.end(), [] (const GrooveTrack& t) { return t.solo; });
    const auto& t = tracks[(size_t) track];
    // Solo outranks mute: a lane with both set is heard.
    return anySolo ? t.solo : ! t.mute;
}

//==============================================================================
juce::var Groove::toVar() const
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    o->setProperty (k.bpm, bpm);
    o->setProperty (k.bars, bars);
    o->setProperty (k.masterVolume, masterVolume);
    o->setProperty (k.limiter, limiter);
    juce::Array<juce::var> phraseList, trackList;
    for (const auto& p : phrases)
        phraseList.add (phraseToVar (p));
    o->setProperty (k.phrases, phraseList);
    for (const auto& t : tracks)
        trackList.add (trackToVar (t));
    o->setProperty (k.tracks, trackList);
    return juce::var (o);
}

Groove Groove::fromVar (const juce::var& object)
{
    return fromJson (object);
}

Groove Groove::fromJson (const json::In& v)
{
    const auto& k = keys();
    Groove groove;
    // Anything but an object gives the default groove.
    if (! json::isObject (v))
        return groove;
    groove.bpm = json::number (member (v, k.bpm), 120, 40, 250);
    // Has to be known before the clips are read, because place() clamps them to it.
    groove.bars = json::integer (member (v, k.bars), 16, 1, maxGrooveBars);
    groove.masterVolume = json::number (member (v, k.masterVolume), 0.85, 0, 1);
    groove.limiter = json::boolean (member (v, k.limiter), true);

    // Phrase ids looked up by hash: a file may hold many phrases and many clips.
    juce::HashMap<juce::String, int> phraseIndex;
    json::forEach (member (v, k.phrases), [&] (const json::In& element) {
        groove.phrases.push_back (phraseFromVar (element));
        const auto& id = groove.phrases.back().id;
        // When an id occurs twice the first phrase wins, as in phrase(). Indexes are stored
        // because pointers would dangle when the vector grows.
        if (! phraseIndex.contains (id))
            phraseIndex.set (id, (int) groove.phrases.size() - 1);
    });

    const auto tracks = member (v, k.tracks);
    // Without any lanes in the file, the four from the constructor stay.
    if (json::size (tracks) <= 0)
        return groove;
    groove.tracks.clear();
    int plain = 0, recording = 0;
    json::forEach (tracks, [&] (const json::In& element) {
        if (groove.tracks.size() >= (size_t) maxTracks)
            return;
        auto track = trackFromVar (element);
        // A lane over its kind's limit is skipped with its clips, while later lanes of the other
        // kind still get in: a recording lane after the ninth plain one is kept.
        if (track.recording ? recording >= maxRecordingTracks : plain >= maxPlainTracks)
            return;
        (track.recording ? recording : plain)++;
        // The lane goes in before its clips because place() finds it by index.
        groove.tracks.push_back (std::move (track));
        const int t = (int) groove.tracks.size() - 1;
        json::forEach (member (element, k.clips), [&] (const json::In& c) {
            auto clip = clipFromVar (c);
            if (! phraseIndex.contains (clip.phrase))
                return;
            const int phraseBars = groove.phrases[(size_t) phraseIndex[clip.phrase]].bars;
            // Where place() puts it: a bar outside the groove is moved inside.
            const int bar = std::clamp (clip.bar, 0, groove.bars - 1);
            groove.place (t, std::move (clip));
            // place() sorts the lane and returns nothing, so the clip is looked up again by the
            // bar it covers.
            for (auto& placed : groove.tracks[(size_t) t].clips)
                if (placed.bar <= bar && (juce::int64) bar < (juce::int64) placed.bar + placed.bars)
                {
                    // place() didn't know the phrase's length; only this call holds the offset
                    // inside it, to at most 7.75 beats for a phrase of two bars.
                    placed.limit (phraseBars);
                    break;
                }
        });
    });
    return groove;
}

std::set<juce::String> filesInUse (const Groove& groove)
{
    std::set<juce::String> used;
    for (const auto& p : groove.phrases)
    {
        if (p.file.isNotEmpty())
            used.insert (p.file);
        used.insert (p.layers.begin(), p.layers.end());
    }
    return used;
}

juce::StringArray trashToDelete (const Groove& groove, const juce::String& trashText)
{
    // Starts as the files in use and grows with each accepted name, so one failed insert below
    // covers both a file still needed and a repeated line.
    auto skip = filesInUse (groove);
    juce::StringArray lines, result;
    lines.addLines (trashText);
    for (const auto& line : lines)
    {
        const auto name = line.trim();
        if (json::isBareFileName (name) && skip.insert (name).second)
            result.add (name);
    }
    return result;
}
}
