// What the Find music page paints on its own surface: the header rule and search glyph,
// the busy spinner, the store's note, the status line and each source's empty state.
// Message thread.
#include "library_ui/FindMusicView.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

namespace
{
// What the page says when it has nothing to list. The two texts point at string literals, which
// last for the whole run, so the struct owns nothing and can be returned by value.
struct EmptyState
{
    Icons::Name glyph;
    const char* title;
    const char* blurb;
};

// Picks the glyph, title and blurb by the picker's number, which has to stay in step with the
// page's own numbering of its sources. Numbers without a case of their own, such as 1 or 2, share
// the Creative Commons text.
EmptyState emptyStateFor (int picker)
{
    static const char* const ccBlurb =
        "Every result shows its licence. NC means non-commercial: fine for personal mixes, not for selling or "
        "monetising. ND means no derivatives, so check before publishing a mix that uses it.";
    switch (picker)
    {
        case 0:
            return { Icons::Globe, "Tracks from artists on the Tamberlo Store",
                     "Free tracks download in full; paid tracks play a 15-second preview until you buy them. Everything "
                     "you get or buy follows your account, so you can download it again on another computer." };
        case 3:
            return { Icons::Music, "Find songs in the Apple Music catalogue",
                     "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. Click "
                     "Buy to get the full song in the iTunes Store: purchased songs are DRM-free files you can import. "
                     "Songs streamed with an Apple Music subscription are protected and can't be used in Tamberlo." };
        case 4:
            return { Icons::Music, "Find songs in the Deezer catalogue",
                     "Play a 30-second preview, or click Preview to add it to your library to try out in a mix. Click "
                     "Deezer to open the song on Deezer's web site. Songs streamed from Deezer are protected and can't "
                     "be used in Tamberlo: to mix the full song, buy it as a DRM-free download and import it." };
        case 5:
            return { Icons::Waveform, "Search more than 30,000 BBC sound effects",
                     "Preview any sound or import it to your library as a WAV. BBC sound effects are for personal, "
                     "educational or research use only under the RemArc licence." };
        default:
            return { Icons::Globe, "Find Creative Commons and public-domain music", ccBlurb };
    }
}
}

// An error wins over a note when both are set. The flag travels with the text and turns it red in
// paint; with neither set, the text is empty and the flag false.
std::pair<juce::String, bool> FindMusicView::statusLine() const
{
    if (now.errorText.isNotEmpty())
        return { now.errorText, true };
    return { now.noteText, false };
}

void FindMusicView::paint (juce::Graphics& g)
{
    const int w = getWidth();
    Theme::panel (g, *this, 22.0f);
    g.setColour (Theme::faceLine);
    g.fillRect (0, 52, w, 1);

    // The 18-pixel glyph is centred 14 pixels left of the field, so it spans from 23 to 5 pixels
    // before the field's edge.
    const auto field = searchField.getBounds();
    Icons::draw (g, Icons::Search,
                 juce::Rectangle<float> (18.0f, 18.0f)
                     .withCentre ({ (float) (field.getX() - 14), (float) (field.getY() + field.getHeight() / 2) }),
                 Theme::labelDim, 1.6f);

    const auto button = searchButton.getBounds();
    // The 16-pixel spinner starts 26 pixels left of the button, which leaves a gap of 10.
    if (now.busy)
        findmusic::spinner (
            g, { (float) button.getX() - 26.0f, (float) (button.getY() + button.getHeight() / 2) - 8.0f, 16.0f, 16.0f },
            now.spinAngle, Theme::label);

    if (picker == 0 && ! signInShown)
    {
        const auto link = sellLink.getBounds();
        g.setColour (Theme::faceLine);
        g.fillRect (0, link.getY() - 6, w, 1);
        g.setColour (Theme::labelDim);
        g.setFont (Theme::font (11.5f));
        // The text starts at 16 and is link.getX() - 24 wide, so it ends 8 pixels short of the
        // link: with the link at 500 it runs from 16 to 492. On a page too narrow for it the width
        // is held at 0.
        g.drawText ("Paid tracks play a 15-second preview. Buying opens checkout in your browser, then the track downloads here.",
                    juce::Rectangle<int> (16, link.getY(), std::max (0, link.getX() - 24), link.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // The status has two places. With tracks listed it goes in a 26-pixel strip under the
    // viewport; with none it becomes the title of the empty state further down, so one call never
    // draws it twice.
    const auto [status, failed] = statusLine();
    if (status.isNotEmpty() && ! now.tracks.empty())
    {
        g.setColour (failed ? Theme::ledRed : Theme::label);
        g.setFont (Theme::font (12.0f));
        g.drawText (status, juce::Rectangle<int> (16, viewport.getBottom(), std::max (w - 32, 0), 26),
                    juce::Justification::centred, true);
    }

    // This picker gets no empty state; past this point it would fall to the default Creative
    // Commons text.
    if (picker == 6)
        return;
    if (fmaPanel.isVisible() || bbcPanel.isVisible() || jamendoPanel.isVisible() || signInPanel.isVisible()
        || ! now.tracks.empty())
        return;

    const auto state = emptyStateFor (picker);
    const auto centre = viewport.getBounds().toFloat().getCentre();
    const float cx = centre.x, cy = centre.y;
    Icons::draw (g, state.glyph, { cx - 20.0f, cy - 70.0f, 40.0f, 40.0f }, Theme::deckB, 1.6f);
    // The status comes first, then the store's loading text while the page is busy, then the
    // source's fixed title.
    const juce::String title = status.isNotEmpty() ? status
        : picker == 0 && now.busy                  ? juce::String ("Loading the Tamberlo Store")
                                                   : juce::String (state.title);
    g.setColour (failed ? Theme::ledRed : Theme::label);
    g.setFont (Theme::font (14.0f));
    g.drawText (title, juce::Rectangle<float> (0.0f, cy - 22.0f, (float) w, 22.0f), juce::Justification::centred, true);
    findmusic::drawWrapped (g, state.blurb, Theme::font (11.5f), Theme::labelDim, { cx - 230.0f, cy + 6.0f, 460.0f, 80.0f },
                            juce::Justification::centredTop);
}
