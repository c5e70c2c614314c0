/*
 * Draws the strip for the previewed library track and turns presses on it into pause, resume and
 * seek calls on the preview player. position() converts the player's time into a marker column and
 * whole seconds. The result is kept in shown, which paint() draws and followPreview() compares
 * with the next reading to repaint just what moved, so a new layout, a changed preview or a seek
 * has to refresh shown as well. resized() sets the seek rectangle, from which the two times, the
 * marker and the mouse mapping are placed.
 */
#include "library_ui/PreviewBar.h"
#include "library_ui/LibraryDrawing.h"
#include "audio/PreviewPlayer.h"

PreviewBar::PreviewBar (ombrex::Library& l, PreviewPlayer& p) : library (l), preview (p)
{
    close.setIcon (Icons::Stop);
    close.setIconColour (Theme::labelDim);
    close.setTooltip ("Stop and close the preview");
    close.onClick = [this] { preview.stop(); };
    addAndMakeVisible (close);
}

PreviewBar::~PreviewBar() = default;

void PreviewBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // Widths come off the right end first: close 22, gap 10, total time 44. Then 294 on the left
    // go to the button, the texts and the elapsed time. At width 800 the seek area starts at 308
    // and is 402 wide, and close starts at 764.
    int a = juce::jmax (0, w - 28);
    const int c = juce::jmin (a, 22);
    close.setBounds (14 + a - c + (c - 22) / 2, (h - 22) / 2, 22, 22);
    a -= c;
    a -= juce::jmin (a, 10);
    a -= juce::jmin (a, 44);
    const int t = juce::jmin (a, 294);
    seek = { 14 + t, (h - 30) / 2, a - t, 30 };
    // The marker's column depends on seek, so the kept position is taken again for the new layout.
    shown = position();
}

void PreviewBar::previewChanged()
{
    shown = position();
    repaint();
}

juce::Rectangle<int> PreviewBar::buttonSquare() const
{
    return { 14, (getHeight() - 26) / 2, 26, 26 };
}

double PreviewBar::totalSeconds (const ombrex::Track& t) const
{
    // The player's own length wins; the library's values are used when it reports none.
    if (const double length = preview.lengthSeconds(); length > 0)
        return length;
    if (t.duration > 0)
        return t.duration;
    // 9000 points at 50 per second give 180 s; 0.0 means the length isn't known.
    const auto& w = library.waveform (t.id);
    return w.size() > 0 && w.pointsPerSecond > 0 ? (double) w.size() / w.pointsPerSecond : 0.0;
}

void PreviewBar::paint (juce::Graphics& g)
{
    const int h = getHeight();
    g.setColour (Theme::faceLine);
    g.fillRect (0, 0, getWidth(), 1);

    const auto* t = library.track (preview.previewedId());
    if (t == nullptr)
        return;

    const double total = totalSeconds (*t);
    const bool hovered = isMouseOver() && buttonSquare().contains (getMouseXYRelative());
    LibraryDrawing::previewButton (g, buttonSquare().toFloat(), preview.isPlaying(), hovered);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, Theme::SemiBold));
    g.drawText (t->title, juce::Rectangle<int> (52, 4, 200, h - h / 2 - 4), juce::Justification::bottomLeft, true);
    g.setColour (Theme::labelDim);
    g.setFont (Theme::font (11.5f));
    g.drawText (t->artist, juce::Rectangle<int> (52, h / 2 + 1, 200, h - h / 2 - 1), juce::Justification::topLeft, true);

    const auto at = shown.has_value() ? shown : position();
    g.setFont (Theme::mono (11.5f));
    g.setColour (Theme::label);
    g.drawText (LibraryDrawing::clock (at.has_value() ? at->seconds : 0), elapsedArea(), juce::Justification::centredRight,
                false);

    // The marker follows the preview even when the waveform's length differs from the file's;
    // a track without a waveform yet shows none.
    const auto& wave = library.waveform (t->id);
    LibraryDrawing::waveform (g, wave, seek.toFloat(), Theme::deckA, 0.0, 0.0, std::nullopt, std::nullopt);
    if (at.has_value() && ! seek.isEmpty() && wave.size() > 0 && wave.pointsPerSecond > 0)
    {
        g.setColour (Theme::ledRed);
        // These are the same columns as markerArea(), so the narrow repaints of followPreview()
        // cover the whole marker.
        g.fillRect (at->marker - 1, seek.getY(), 2, seek.getHeight());
    }

    g.setColour (Theme::labelDim);
    g.drawText (LibraryDrawing::clock (total), juce::Rectangle<int> (seek.getRight() + 8, 0, 44, h),
                juce::Justification::centredLeft, false);
}

std::optional<PreviewBar::Position> PreviewBar::position() const
{
    const auto* t = library.track (preview.previewedId());
    if (t == nullptr)
        return std::nullopt;
    const double elapsed = preview.hasSource() ? juce::jmax (0.0, preview.positionSeconds()) : 0.0;
    // The floor of 0.001 avoids dividing by zero when the length isn't known. With 60 s of 180 s
    // and a seek area 402 wide at 308, the marker is at 308 + 134 = 442.
    const double share = juce::jlimit (0.0, 1.0, elapsed / juce::jmax (totalSeconds (*t), 0.001));
    return Position { seek.getX() + juce::roundToInt (share * seek.getWidth()), (int) elapsed };
}

juce::Rectangle<int> PreviewBar::elapsedArea() const
{
    return { seek.getX() - 52, 0, 44, getHeight() };
}

juce::Rectangle<int> PreviewBar::markerArea (int column) const
{
    return { column - 1, seek.getY(), 2, seek.getHeight() };
}

bool PreviewBar::followPreview()
{
    const auto now = position();
    if (now == shown)
        return false;
    if (now.has_value() && shown.has_value())
    {
        if (now->marker != shown->marker)
        {
            // The old column is painted to erase the marker, the new one to draw it.
            repaint (markerArea (shown->marker));
            repaint (markerArea (now->marker));
        }
        if (now->seconds != shown->seconds)
            repaint (elapsedArea());
    }
    else
        repaint();
    // Comes last because the old marker column is needed above.
    shown = now;
    return true;
}

void PreviewBar::mouseMove (const juce::MouseEvent&)
{
    // Hover isn't stored: paint() works it out from the mouse position, so a move has to repaint.
    repaint();
}
void PreviewBar::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void PreviewBar::mouseDown (const juce::MouseEvent& e)
{
    const auto square = buttonSquare();
    if (e.x - 14 >= 0 && e.x - 14 <= 25 && e.y >= square.getY() && e.y < square.getBottom())
    {
        // Same track: pauses or resumes, then tells the preview's listeners.
        if (const auto* t = library.track (preview.previewedId()); t != nullptr && preview.hasSource())
            preview.toggle (t->id, juce::File (t->path));
        return;
    }
    // Dragging counts only when the press began in the seek area; it may then run past the ends,
    // where seekTo() clamps it.
    dragging = seek.contains (e.getPosition());
    if (dragging)
        seekTo (e.x);
}

void PreviewBar::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        seekTo (e.x);
}

void PreviewBar::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void PreviewBar::seekTo (int x)
{
    if (seek.getWidth() <= 0)
        return;
    // Column 509 in an area 402 wide at 308 gives 201 / 402 = 0.5, so a 180 s preview goes to 90
    // s.
    const double f = juce::jlimit (0.0, 1.0, (double) (x - seek.getX()) / (double) seek.getWidth());
    if (preview.hasSource())
        preview.seek (f * preview.lengthSeconds());
    shown = position();
    repaint();
}
