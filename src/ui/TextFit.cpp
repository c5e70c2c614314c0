#include "ui/TextFit.h"

namespace TextFit
{
juce::StringArray apart (const juce::StringArray& texts, const juce::Font& font, float width)
{
    const auto dots = juce::String::fromUTF8 ("\xe2\x80\xa6");
    const auto fits = [&] (const juce::String& t) { return font.getStringWidthFloat (t) <= width; };
    // The longest start of a text that fits with an ellipsis after it.
    const auto cutEnd = [&] (const juce::String& t, const juce::String& lead) {
        if (fits (lead + t))
            return lead + t;
        int lo = 0, hi = t.length();
        while (lo < hi)
        {
            const int mid = (lo + hi + 1) / 2;
            if (fits (lead + t.substring (0, mid).trimEnd() + dots))
                lo = mid;
            else
                hi = mid - 1;
        }
        return lead + t.substring (0, lo).trimEnd() + dots;
    };

    juce::StringArray out;
    for (const auto& t : texts)
        out.add (cutEnd (t, {}));
    for (int i = 0; i < texts.size(); ++i)
    {
        const auto& cut = out[i];
        if (cut == texts[i])
            continue;
        // Where this text first differs from every other text that begins with what the cut
        // leaves of it (whether that one is cut or whole): the cut hides the difference.
        const auto kept = cut.dropLastCharacters (dots.length()).trimEnd();
        int differs = -1;
        for (int j = 0; j < texts.size(); ++j)
            if (j != i && texts[j] != texts[i] && texts[j].startsWith (kept))
            {
                int k = 0;
                while (k < texts[i].length() && texts[i][k] == texts[j][k])
                    ++k;
                differs = juce::jmax (differs, k);
            }
        if (differs < 0)
            continue;
        // Keep the word that differs and what follows, and as much of the start as fits before it.
        int word = differs;
        while (word > 0 && ! juce::CharacterFunctions::isWhitespace (texts[i][word - 1]))
            --word;
        const auto tail = texts[i].substring (word);
        const auto head = texts[i].substring (0, word).trimEnd();
        int keep = 0;
        for (int n = head.length(); n > 0 && keep == 0; --n)
            if (fits (head.substring (0, n).trimEnd() + dots + tail))
                keep = n;
        out.set (i, keep > 0 ? head.substring (0, keep).trimEnd() + dots + tail : cutEnd (tail, dots));
    }
    return out;
}
}
