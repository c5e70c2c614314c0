/*
 * Turns broadcast data into text, level numbers and one web request, working just from the
 * arguments passed in. The functions share no state and can be called in any order; tracklistText
 * builds its lines with tracklistTime, and writeTracklist is the one that touches the disk.
 * Missing data or a failed write shows as a skipped line, a zero level or an empty juce::File, not
 * as a message.
 */
#include "broadcast/NowPlayingText.h"
#include "core/FileReplace.h"
#include <algorithm>
#include <cmath>

namespace broadcast
{
juce::String tracklistTime (double seconds)
{
    const auto s = (juce::int64) std::max (0.0, seconds);
    // The fraction is already cut off here: 307.9 becomes 307 and gives "05:07", while 3600 is the
    // first value handed to clock.
    if (s >= 3600)
        return clock ((double) s);
    return juce::String (s / 60).paddedLeft ('0', 2) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String tracklistText (const std::vector<TracklistEntry>& entries,
                            const std::function<bool (const juce::String&, juce::String&, juce::String&)>& describe)
{
    juce::String text;
    for (const auto& e : entries)
    {
        juce::String artist, title;
        if (describe (e.trackId, artist, title))
            text << tracklistTime (e.seconds) << " " << artist << juce::String::fromUTF8 (" \xe2\x80\x93 ") << title << "\n";
    }
    return text;
}

bool isStreamSafe (const juce::String& licence)
{
    const auto l = licence.trim().toLowerCase();
    return l.isNotEmpty()
        && (l == "ombrex_dj" || l == "dj licence" || l.contains ("ombrex dj") || l.startsWith ("cc")
            || l.contains ("creative commons") || l.contains ("public domain"));
}

std::vector<float> waveLevels (const ombrex::Waveform& w, double p)
{
    std::vector<float> out (240, 0.0f);
    const double r = w.pointsPerSecond;
    const auto n = (juce::int64) w.size();
    for (int j = 0; j < 240; ++j)
    {
        const double t = p - 6.0 + j * 12.0 / 240.0;
        // With p = 10 and 50 points a second, j = 0 starts at t = 4 and reads points 200 to 202.
        // Floor and ceil widen the span, so a coarse waveform still yields a point; parts before
        // the start or past the end stay 0.
        const auto from = std::max<juce::int64> (0, (juce::int64) std::floor (t * r));
        const auto to = std::min<juce::int64> ((juce::int64) std::ceil ((t + 0.05) * r), n);
        float v = 0.0f;
        for (auto i = from; i < to; ++i)
            v = std::max ({ v, w.low[(size_t) i], w.mid[(size_t) i], w.high[(size_t) i] });
        out[(size_t) j] = v;
    }
    return out;
}

TitleRequest icecastTitleRequest (const Target& t, const juce::String& song)
{
    auto mount = t.mount.trim();
    if (! mount.startsWith ("/"))
        mount = "/" + mount;
    auto user = t.user.trim();
    if (user.isEmpty())
        user = "source";
    const auto base =
        juce::String (t.tls ? "https://" : "http://") + t.host.trim() + ":" + juce::String (t.port) + "/admin/metadata";
    TitleRequest request;
    request.address =
        juce::URL (base).withParameter ("mount", mount).withParameter ("mode", "updinfo").withParameter ("song", song);
    const auto login = (user + ":" + t.password).toStdString();
    request.authorization = "Authorization: Basic " + juce::Base64::toBase64 (login.data(), login.size());
    return request;
}

juce::File writeTracklist (const juce::File& folder, const juce::String& text, juce::Time endTime)
{
    if (! folder.createDirectory())
        return {};
    const auto stem = "Ombrex broadcast " + endTime.formatted ("%Y-%m-%d %H.%M.%S");
    auto file = folder.getChildFile (stem + ".txt");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + ".txt");
    // Existing CR LF pairs are reduced to LF first, otherwise the second replacement would turn
    // them into CR CR LF.
    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n").toStdString();
    if (ombrex::replaceFile (file, crlf.data(), crlf.size(), false).isNotEmpty())
        return {};
    return file;
}
}
