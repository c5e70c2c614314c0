/*
 * Converts between Track and Mix values and the JSON document that stores them. Saving builds the
 * whole document as a juce::var tree, turns it into text in memory and hands that to
 * replaceFile(). Reading parses the bytes and rebuilds the values through the jsonread helpers,
 * which give defaults for missing or mistyped members instead of failing. The ToVar and FromVar
 * functions form pairs that share the names in keys(), so a change to one side needs a matching
 * change to the other.
 */
#include "state/LibraryFile.h"
#include "state/JsonText.h"
#include "core/FileReplace.h"
#include <cmath>

namespace ombrex
{
namespace
{
    // Keys, made once: looking a key up in the global string pool costs a lock.
    struct Keys
    {
        // These strings are the member names in the stored file. Changing one means that the
        // member in existing files is no longer found and reads as its default.
        const juce::Identifier version { "version" }, tracks { "tracks" }, mixes { "mixes" },
            id { "id" }, title { "title" }, artist { "artist" }, path { "path" }, duration { "duration" },
            bpm { "bpm" }, firstBeat { "firstBeat" }, detectedFirstBeat { "detectedFirstBeat" },
            cuePoint { "cuePoint" }, gridAnchors { "gridAnchors" }, detectedAnchors { "detectedAnchors" },
            vocalPresence { "vocalPresence" }, rating { "rating" }, importedGrid { "importedGrid" },
            hotCueLoops { "hotCueLoops" }, key { "key" }, energy { "energy" }, analysis { "analysis" },
            stemStatus { "stemStatus" }, addedAt { "addedAt" }, album { "album" }, albumArtist { "albumArtist" },
            label { "label" }, isrc { "isrc" }, genre { "genre" }, composer { "composer" }, comment { "comment" },
            license { "license" }, sourceURL { "sourceURL" }, storeId { "storeId" }, year { "year" },
            hotCues { "hotCues" }, hotCueNames { "hotCueNames" },
            name { "name" }, masterBPM { "masterBPM" }, followTempo { "followTempo" }, createdAt { "createdAt" },
            entries { "entries" }, track { "track" }, transition { "transition" }, offsetBars { "offsetBars" },
            stemGains { "stemGains" }, stemAutomation { "stemAutomation" }, automation { "automation" },
            cueIn { "cueIn" }, cueOut { "cueOut" }, joined { "joined" }, preset { "preset" }, bars { "bars" },
            tempoMode { "tempoMode" }, outgoing { "outgoing" }, incoming { "incoming" }, isCustom { "isCustom" },
            points { "points" }, x { "x" }, gain { "gain" }, bar { "bar" };
    };

    const Keys& keys()
    {
        // Built on the first call; C++ makes that initialisation happen once even when several
        // threads arrive together.
        static const Keys k;
        return k;
    }

    // A missing value becomes a void var, which the JSON writer puts out as null.
    juce::var optionalNumber (const std::optional<double>& v) { return v.has_value() ? juce::var (*v) : juce::var(); }

    juce::var anchorsToVar (const std::vector<BeatGrid::Anchor>& anchors)
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated ((int) anchors.size());
        // Each anchor becomes a pair in the order beat, time: beat 4 at 2.5 is stored as [4, 2.5].
        // anchorsFromVar() relies on that order.
        for (const auto& a : anchors)
            list.add (juce::Array<juce::var> { a.beat, a.time });
        return list;
    }

    std::vector<BeatGrid::Anchor> anchorsFromVar (const juce::var& value)
    {
        std::vector<BeatGrid::Anchor> anchors;
        if (auto* list = value.getArray())
            for (const auto& element : *list)
                if (auto* pair = element.getArray(); pair != nullptr && pair->size() == 2)
                    anchors.push_back ({ jsonread::number ((*pair)[0]), jsonread::number ((*pair)[1]) });
        return anchors;
    }

    juce::var slotsToVar (const std::array<std::optional<double>, Track::numHotCues>& slots)
    {
        juce::Array<juce::var> list;
        // Empty slots are written as null rather than left out, because the position in the list
        // is the slot number.
        for (const auto& s : slots)
            list.add (optionalNumber (s));
        return list;
    }

    void slotsFromVar (const juce::var& value, std::array<std::optional<double>, Track::numHotCues>& slots)
    {
        // Entries beyond numHotCues are ignored and a shorter list leaves the remaining slots
        // untouched. A null also leaves its slot as it was, which is empty in a new track.
        if (auto* list = value.getArray())
            for (int i = 0; i < std::min (list->size(), Track::numHotCues); ++i)
                if (! list->getReference (i).isVoid())
                    slots[(size_t) i] = jsonread::number (list->getReference (i));
    }

    const char* analysisWord (AnalysisState s)
    {
        switch (s)
        {
            case AnalysisState::done:   return "done";
            case AnalysisState::failed: return "failed";
            default:                    return "pending"; // in-progress states are not stored
        }
    }

    const char* stemStatusWord (StemStatus s)
    {
        switch (s)
        {
            case StemStatus::ready:  return "ready";
            case StemStatus::failed: return "failed";
            default:                 return "notSplit";
        }
    }

    // Leaving out an empty text loses nothing, since jsonread::text() gives an empty text for a
    // missing member.
    void setIfNotEmpty (juce::DynamicObject& o, const juce::Identifier& key, const juce::String& text)
    {
        if (text.isNotEmpty())
            o.setProperty (key, text);
    }
}

namespace jsonread
{
    juce::String text (const juce::var& object, const juce::Identifier& key)
    {
        const auto& v = object[key];
        // Containers and missing values give an empty text, but plain values are converted: a
        // title stored as the number 7 reads as "7".
        if (v.isArray() || v.isObject() || v.isVoid() || v.isUndefined())
            return {};
        return v.toString();
    }

    double number (const juce::var& value)
    {
        // Other values go through var's own conversion, so a missing member reads as 0 and the
        // text "2.5" as 2.5.
        if (value.isArray() || value.isObject())
            return 0.0;
        return (double) value;
    }

    double number (const juce::var& object, const juce::Identifier& key) { return number (object[key]); }

    int integer (const juce::var& value)
    {
        // Doubles, 64-bit numbers and texts may lie outside int, so they take the route through a
        // clamp. 3.9 gives 3, and 5000000000 gives 2147483647.
        if (value.isDouble() || value.isInt64() || value.isString())
        {
            const auto d = value.isString() ? (double) value.toString().getLargeIntValue() : (double) value;
            // NaN passes through a clamp unchanged, and converting it to int is undefined, so it
            // has to be caught first. Infinities give 0 as well.
            if (! std::isfinite (d))
                return 0;
            return (int) std::clamp (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
        }
        if (value.isArray() || value.isObject())
            return 0;
        return (int) value;
    }

    int integer (const juce::var& object, const juce::Identifier& key) { return integer (object[key]); }

    bool boolean (const juce::var& object, const juce::Identifier& key)
    {
        const auto& v = object[key];
        if (v.isArray() || v.isObject())
            return false;
        return (bool) v;
    }

    bool present (const juce::var& object, const juce::Identifier& key)
    {
        auto* o = object.getDynamicObject();
        // True also for a member stored as null. That is why trackFromVar() tests the tempo for
        // void as well before taking it as a number.
        return o != nullptr && o->hasProperty (key);
    }
}

juce::var trackToVar (const Track& t)
{
    const auto& k = keys();
    auto* o = new juce::DynamicObject();
    // The object is reference counted, and `result` owns it from here on; `o` is just a shortcut
    // that stays valid while `result` lives.
    juce::var result (o);
    o->setProperty (k.id, t.id);
    o->setProperty (k.title, t.title);
    o->setProperty (k.artist, t.artist);
    o->setProperty (k.path, t.path);
    o->setProperty (k.duration, t.duration);
    // Left out when unknown, so that reading gives no tempo again instead of 0. The other optional
    // members below follow the same rule.
    if (t.bpm)
        o->setProperty (k.bpm, *t.bpm);
    o->setProperty (k.firstBeat, t.firstBeat);
    if (t.detectedFirstBeat)
        o->setProperty (k.detectedFirstBeat, *t.detectedFirstBeat);
    if (t.cuePoint)
        o->setProperty (k.cuePoint, *t.cuePoint);
    if (! t.gridAnchors.empty())
        o->setProperty (k.gridAnchors, anchorsToVar (t.gridAnchors));
    if (! t.detectedAnchors.empty())
        o->setProperty (k.detectedAnchors, anchorsToVar (t.detectedAnchors));
    if (t.vocalPresence)
        o->setProperty (k.vocalPresence, *t.vocalPresence);
    if (t.rating > 0)
        o->setProperty (k.rating, t.rating);
    if (t.importedGrid)
        o->setProperty (k.importedGrid, true);
    // The loop list is written only when at least one slot is set, while the hot cue list further
    // down is always written.
    if (std::any_of (t.hotCueLoops.begin(), t.hotCueLoops.end(), [] (auto& s) { return s.has_value(); }))
        o->setProperty (k.hotCueLoops, slotsToVar (t.hotCueLoops));
    o->setProperty (k.key, t.keyText);
    o->setProperty (k.energy, t.energy);
    // A track saved in the middle of its analysis is stored as "pending" and comes back in that
    // state.
    o->setProperty (k.analysis, analysisWord (t.analysis));
    o->setProperty (k.stemStatus, stemStatusWord (t.stemStatus));
    o->setProperty (k.addedAt, LibraryFile::timeText (t.addedAt));
    setIfNotEmpty (*o, k.album, t.album);
    setIfNotEmpty (*o, k.albumArtist, t.albumArtist);
    setIfNotEmpty (*o, k.label, t.label);
    setIfNotEmpty (*o, k.isrc, t.isrc);
    setIfNotEmpty (*o, k.genre, t.genre);
    setIfNotEmpty (*o, k.composer, t.composer);
    setIfNotEmpty (*o, k.comment, t.comment);
    setIfNotEmpty (*o, k.license, t.license);
    setIfNotEmpty (*o, k.sourceURL, t.sourceURL);
    setIfNotEmpty (*o, k.storeId, t.storeId);
    if (t.year != 0)
        o->setProperty (k.year, t.year);
    o->setProperty (k.hotCues, slotsToVar (t.hotCues));
    if (std::any_of (t.hotCueNames.begin(), t.hotCueNames.end(), [] (auto& s) { return s.isNotEmpty(); }))
    {
        juce::Array<juce::var> names;
        for (const auto& n : t.hotCueNames)
            names.add (n);
        o->setProperty (k.hotCueNames, names);
    }
    return result;
}

// Never fails: an element that is not an object gives a track with an empty identifier and default
// values. Checking the identifier is left to the caller.
Track trackFromVar (const juce::var& v)
{
    using namespace jsonread;
    const auto& k = keys();
    Track t;
    t.id = text (v, k.id);
    t.title = text (v, k.title);
    t.artist = text (v, k.artist);
    t.path = text (v, k.path);
    t.duration = number (v, k.duration);
    if (present (v, k.bpm) && ! v[k.bpm].isVoid())
    {
        // A tempo that is not a number is written as null, so it reads as none.
        const auto bpm = number (v, k.bpm);
        if (std::isfinite (bpm))
            t.bpm = bpm;
    }
    t.firstBeat = number (v, k.firstBeat);
    if (present (v, k.detectedFirstBeat))
        t.detectedFirstBeat = number (v, k.detectedFirstBeat);
    if (present (v, k.cuePoint))
        t.cuePoint = number (v, k.cuePoint);
    t.gridAnchors = anchorsFromVar (v[k.gridAnchors]);
    t.detectedAnchors = anchorsFromVar (v[k.detectedAnchors]);
    if (present (v, k.vocalPresence))
        t.vocalPresence = number (v, k.vocalPresence);
    // Brings a rating outside the range to its nearest end: 9 becomes 5 and -1 becomes 0.
    t.rating = std::clamp (integer (v, k.rating), 0, 5);
    t.importedGrid = boolean (v, k.importedGrid);
    slotsFromVar (v[k.hotCueLoops], t.hotCueLoops);
    t.keyText = text (v, k.key);
    // The default of 0.5 applies only when the member is absent; a stored 0 stays 0.
    t.energy = present (v, k.energy) ? number (v, k.energy) : 0.5;

    const auto analysis = text (v, k.analysis);
    // Any word other than "done" or "failed", and a missing one too, counts as pending. The stem
    // status below falls back to notSplit in the same way.
    t.analysis = analysis == "done" ? AnalysisState::done : analysis == "failed" ? AnalysisState::failed : AnalysisState::pending;
    const auto stems = text (v, k.stemStatus);
    t.stemStatus = stems == "ready" ? StemStatus::ready : stems == "failed" ? StemStatus::failed : StemStatus::notSplit;

    t.addedAt = LibraryFile::timeFromText (text (v, k.addedAt));
    t.album = text (v, k.album);
    t.albumArtist = text (v, k.albumArtist);
    t.label = text (v, k.label);
    t.isrc = text (v, k.isrc);
    t.genre = text (v, k.genre);
    t.composer = text (v, k.composer);
    t.comment = text (v, k.comment);
    t.license = text (v, k.license);
    t.sourceURL = text (v, k.sourceURL);
    t.storeId = text (v, k.storeId);
    t.year = integer (v, k.year);
    slotsFromVar (v[k.hotCues], t.hotCues);
    // As with the cue slots, the position is the slot number, so an unusable entry becomes an
    // empty name instead of moving the later ones up.
    if (auto* names = v[k.hotCueNames].getArray())
        for (int i = 0; i < std::min (names->size(), Track::numHotCues); ++i)
        {
            const auto& n = names->getReference (i);
            t.hotCueNames[(size_t) i] = (n.isVoid() || n.isArray() || n.isObject()) ? juce::String() : n.toString();
        }
    return t;
}

namespace
{
    juce::var object() { return juce::var (new juce::DynamicObject()); }
    // `o` must come from object(): a var that holds no object gives a null pointer here.
    void set (juce::var& o, const juce::Identifier& key, const juce::var& value) { o.getDynamicObject()->setProperty (key, value); }

    juce::var pointList (const std::vector<GainCurve::Point>& points)
    {
        const auto& k = keys();
        juce::Array<juce::var> list;
        for (const auto& p : points)
        {
            // Copying a var shares its object, so each point needs a new one; reusing one would
            // make all list entries show the last point.
            auto o = object();
            set (o, k.x, p.x);
            set (o, k.gain, p.gain);
            list.add (o);
        }
        return list;
    }

    // Every stem in the map is written, also one whose curve has no points.
    juce::var curvesToVar (const std::map<StemKind, GainCurve>& curves)
    {
        auto o = object();
        for (const auto& [stem, curve] : curves)
        {
            auto c = object();
            set (c, keys().points, pointList (curve.points));
            set (o, stemRawValue (stem), c);
        }
        return o;
    }

    std::map<StemKind, GainCurve> curvesFromVar (const juce::var& value)
    {
        const auto& k = keys();
        std::map<StemKind, GainCurve> curves;
        auto* o = value.getDynamicObject();
        if (o == nullptr)
            return curves;
        for (const auto& member : o->getProperties())
        {
            // A name that stemFromRaw() does not know is skipped together with its curve, and the
            // other stems are still read.
            const auto stem = stemFromRaw (member.name.toString().toStdString());
            if (! stem)
                continue;
            std::vector<GainCurve::Point> points;
            if (auto* list = member.value[k.points].getArray())
                for (const auto& p : *list)
                    points.push_back ({ jsonread::number (p, k.x), jsonread::number (p, k.gain) });
            // This also covers a missing or mistyped point list. A single stored point is replaced
            // as well, not completed with a second one.
            if (points.size() < 2)
                points = { { 0.0, 1.0 }, { 1.0, 1.0 } }; // a curve needs two points: flat full gain
            curves[*stem] = GainCurve (std::move (points));
        }
        return curves;
    }

    // Shared by the stem lanes and the parameter lanes: `rawName` turns the map's key type into
    // the member name. lanesFromVar() takes the reverse function.
    template <typename Key, typename RawName>
    juce::var lanesToVar (const std::map<Key, StemAutomation>& lanes, RawName rawName)
    {
        const auto& k = keys();
        auto o = object();
        for (const auto& [key, lane] : lanes)
        {
            // Unlike transition curves, lanes without points are left out; lanesFromVar() would
            // not create them either.
            if (lane.points.empty())
                continue;
            juce::Array<juce::var> list;
            for (const auto& p : lane.points)
            {
                auto point = object();
                set (point, k.bar, p.bar);
                set (point, k.gain, p.gain);
                list.add (point);
            }
            auto l = object();
            set (l, k.points, list);
            set (o, rawName (key), l);
        }
        return o;
    }

    // `Key` appears only in the return type, so callers must name it. `fromRaw` has to return an
    // optional key, and names without a key are skipped.
    template <typename Key, typename FromRaw>
    std::map<Key, StemAutomation> lanesFromVar (const juce::var& value, FromRaw fromRaw)
    {
        const auto& k = keys();
        std::map<Key, StemAutomation> lanes;
        auto* o = value.getDynamicObject();
        if (o == nullptr)
            return lanes;
        for (const auto& member : o->getProperties())
        {
            const auto key = fromRaw (member.name.toString().toStdString());
            if (! key)
                continue;
            std::vector<StemAutomation::Point> points;
            if (auto* list = member.value[k.points].getArray())
                for (const auto& p : *list)
                    points.push_back ({ jsonread::number (p, k.bar), jsonread::number (p, k.gain) });
            if (! points.empty())
                lanes[*key] = StemAutomation (std::move (points)); // sorts, raises bars to 0, clamps gains
        }
        return lanes;
    }

    template <typename Key>
    bool anyLaneHasPoints (const std::map<Key, StemAutomation>& lanes)
    {
        // Used before writing a lane member, because a map holding nothing but empty lanes would
        // otherwise be stored as an empty object.
        return std::any_of (lanes.begin(), lanes.end(), [] (auto& l) { return ! l.second.points.empty(); });
    }

    juce::var transitionToVar (const TransitionSpec& t)
    {
        const auto& k = keys();
        auto o = object();
        set (o, k.preset, presetRawValue (t.preset));
        set (o, k.bars, t.bars);
        set (o, k.tempoMode, rampModeRawValue (t.tempoMode));
        set (o, k.outgoing, curvesToVar (t.outgoing));
        set (o, k.incoming, curvesToVar (t.incoming));
        set (o, k.isCustom, t.isCustom);
        return o;
    }

    TransitionSpec transitionFromVar (const juce::var& v)
    {
        using namespace jsonread;
        const auto& k = keys();
        // An entry without a usable transition gets a bass swap with a tempo ramp and no stated
        // length. The same preset and ramp mode replace unknown names below.
        if (v.getDynamicObject() == nullptr)
            return TransitionSpec (TransitionPreset::bassSwap, std::nullopt, TempoMatcher::RampMode::ramp);

        const auto preset = presetFromRaw (text (v, k.preset).toStdString()).value_or (TransitionPreset::bassSwap);
        const auto mode = rampModeFromRaw (text (v, k.tempoMode).toStdString()).value_or (TempoMatcher::RampMode::ramp);
        // Stays empty when the stored length is missing or below 1, so 0 or -4 reaches the
        // constructor as "not given" rather than as a number.
        std::optional<int> bars;
        // A transition length below one bar would reach divisions in the timeline.
        if (present (v, k.bars) && integer (v, k.bars) >= 1)
            bars = integer (v, k.bars);

        // Built from the preset first, and the stored curves then replace its own. When a curve
        // member is absent, what the constructor set up stays.
        TransitionSpec t (preset, bars, mode);
        if (present (v, k.outgoing))
            t.outgoing = curvesFromVar (v[k.outgoing]);
        if (present (v, k.incoming))
            t.incoming = curvesFromVar (v[k.incoming]);
        t.isCustom = boolean (v, k.isCustom);
        return t;
    }

    juce::var entryToVar (const MixEntry& e)
    {
        const auto& k = keys();
        auto o = object();
        set (o, k.id, e.id);
        set (o, k.track, e.track);
        set (o, k.transition, transitionToVar (e.transition));
        set (o, k.offsetBars, e.offsetBars);
        // Empty or unset members are left out from here on; entryFromVar() leaves the matching
        // fields at their defaults when it does not find them.
        if (! e.stemGains.empty())
        {
            auto gains = object();
            for (const auto& [stem, level] : e.stemGains)
                set (gains, stemRawValue (stem), level);
            set (o, k.stemGains, gains);
        }
        if (anyLaneHasPoints (e.stemAutomation))
            set (o, k.stemAutomation, lanesToVar (e.stemAutomation, stemRawValue));
        if (anyLaneHasPoints (e.automation))
            set (o, k.automation, lanesToVar (e.automation, autoParamRawValue));
        if (e.cueIn)
            set (o, k.cueIn, *e.cueIn);
        if (e.cueOut)
            set (o, k.cueOut, *e.cueOut);
        if (e.joined)
            set (o, k.joined, true);
        return o;
    }

    MixEntry entryFromVar (const juce::var& v)
    {
        using namespace jsonread;
        const auto& k = keys();
        MixEntry e;
        e.id = text (v, k.id);
        e.track = text (v, k.track);
        e.transition = transitionFromVar (v[k.transition]);
        e.offsetBars = integer (v, k.offsetBars);
        // Gains for unknown stem names are dropped, and the known ones are taken without a range
        // check.
        if (auto* gains = v[k.stemGains].getDynamicObject())
            for (const auto& member : gains->getProperties())
                if (auto stem = stemFromRaw (member.name.toString().toStdString()))
                    e.stemGains[*stem] = number (member.value);
        e.stemAutomation = lanesFromVar<StemKind> (v[k.stemAutomation], stemFromRaw);
        e.automation = lanesFromVar<AutoParam> (v[k.automation], autoParamFromRaw);
        if (present (v, k.cueIn))
            e.cueIn = number (v, k.cueIn);
        if (present (v, k.cueOut))
            e.cueOut = number (v, k.cueOut);
        e.joined = boolean (v, k.joined);
        return e;
    }
}

juce::var mixToVar (const Mix& m)
{
    const auto& k = keys();
    auto o = object();
    set (o, k.id, m.id);
    set (o, k.name, m.name);
    set (o, k.masterBPM, m.masterBPM);
    set (o, k.followTempo, m.followTempo);
    // A mix keeps its creation time as a millisecond count, so it passes through juce::Time to be
    // stored as text. mixFromVar() converts it back.
    set (o, k.createdAt, LibraryFile::timeText (juce::Time (m.createdAt)));
    juce::Array<juce::var> entries;
    for (const auto& e : m.entries)
        entries.add (entryToVar (e));
    set (o, k.entries, entries);
    return o;
}

Mix mixFromVar (const juce::var& v)
{
    using namespace jsonread;
    const auto& k = keys();
    Mix m;
    m.id = text (v, k.id);
    m.name = text (v, k.name);
    // An absent tempo leaves the value a new Mix starts with; the fallback inside is for a member
    // that is present but unusable, such as 0, -5 or null.
    if (present (v, k.masterBPM))
    {
        // The timeline divides by the master tempo: anything but a positive number
        // falls back to the default.
        const auto bpm = number (v, k.masterBPM);
        m.masterBPM = (std::isfinite (bpm) && bpm > 0.0) ? bpm : 124.0;
    }
    m.followTempo = boolean (v, k.followTempo);
    m.createdAt = LibraryFile::timeFromText (text (v, k.createdAt)).toMilliseconds();
    if (auto* list = v[k.entries].getArray())
        for (const auto& element : *list)
            m.entries.push_back (entryFromVar (element));
    return m;
}

juce::String LibraryFile::timeText (juce::Time time)
{
    // The argument asks for the form with dividers between the parts of the date and the time.
    return time.toISO8601 (true);
}

juce::Time LibraryFile::timeFromText (const juce::String& text)
{
    // A missing date gives juce::Time's zero, the start of 1970, which makes a mix's createdAt 0.
    if (text.isEmpty())
        return {};
    return juce::Time::fromISO8601 (text);
}

LibraryFile::Contents LibraryFile::read (const juce::File& file)
{
    Contents contents;
    // A missing file is a library that has not been saved yet, so it gives empty contents without
    // the damaged flag.
    if (! file.exists())
        return contents;

    // Marks the contents and hands them back with whatever has been read so far, so a caller can
    // get tracks and the damaged flag together.
    auto fail = [&contents] (const juce::String& why) -> Contents& {
        contents.damaged = true;
        contents.problem = why;
        return contents;
    };

    // Far above any real library; a bigger file is not read into memory.
    constexpr juce::int64 maxBytes = (juce::int64) 1 << 30;
    // exists() is also true for a folder, so this case needs its own test.
    if (file.isDirectory())
        return fail ("it is a folder");
    if (file.getSize() > maxBytes)
        return fail ("it is too large");

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return fail ("it could not be opened");

    const auto* bytes = static_cast<const char*> (data.getData());
    // An empty file counts as blank too, since all_of() is true for an empty range. Both give an
    // empty library that is not marked as damaged.
    const auto blank = std::all_of (bytes, bytes + data.getSize(), [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (blank)
        return contents;

    juce::var root;
    if (auto r = json::parse (data.getData(), data.getSize(), root); r.failed())
        return fail (r.getErrorMessage());
    // The parser also accepts an array at the top, but the members below can only be looked up in
    // an object.
    if (root.getDynamicObject() == nullptr)
        return fail ("it does not hold a library");

    const auto& k = keys();
    const auto& tracks = root[k.tracks];
    const auto& mixes = root[k.mixes];
    if (auto* list = tracks.getArray())
    {
        contents.tracks.reserve ((size_t) list->size());
        for (const auto& element : *list)
            contents.tracks.push_back (trackFromVar (element));
    }
    if (auto* list = mixes.getArray())
        for (const auto& element : *list)
            contents.mixes.push_back (mixFromVar (element));

    // Checked last, so that the readable half is kept: with a proper track list and "mixes" set to
    // 5, the tracks are returned and the file is still reported as damaged. An absent member is no
    // damage.
    if ((jsonread::present (root, k.tracks) && ! tracks.isArray()) || (jsonread::present (root, k.mixes) && ! mixes.isArray()))
        return fail ("part of it is not in the expected form");
    return contents;
}

void LibraryFile::write (juce::OutputStream& out, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    const auto& k = keys();
    juce::Array<juce::var> trackList, mixList;
    trackList.ensureStorageAllocated ((int) tracks.size());
    for (const auto& t : tracks)
        trackList.add (trackToVar (t));
    for (const auto& m : mixes)
        mixList.add (mixToVar (m));

    auto* root = new juce::DynamicObject();
    // Takes ownership of the new object, which keeps `root` valid until the text has been written.
    juce::var document (root);
    // Members are written in the order they are set, so the version heads the file. read() does
    // not look at it.
    root->setProperty (k.version, 1);
    // Moving the list avoids copying an array with one element per track.
    root->setProperty (k.tracks, std::move (trackList));
    root->setProperty (k.mixes, std::move (mixList));
    json::write (out, document);
}

juce::String LibraryFile::save (const juce::File& file, const std::vector<Track>& tracks, const std::vector<Mix>& mixes)
{
    // The text is completed in memory before the file is touched. The stream starts with 64 KiB (1
    // << 16 = 65536 bytes) and grows as needed.
    juce::MemoryOutputStream text (1 << 16);
    write (text, tracks, mixes);

    // The result of replaceFile() is passed on unchanged, so its text is what the caller gets to
    // judge the save by.
    return replaceFile (file, text.getData(), text.getDataSize());
}
}
