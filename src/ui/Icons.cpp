/*
 * Turns an icon name into vector shapes and paints them. path() builds the glyph on a grid 24
 * units square, with y growing downwards, through a Builder that appends separate sub-paths to one
 * juce::Path. draw() scales that grid into the caller's area, then asks isFilled() whether to fill
 * the shapes or stroke their lines. The two switches must agree: a glyph made of straight lines
 * needs stroking, since a line encloses no area to fill. A name without a case in path() yields an
 * empty path, and draw() then paints nothing.
 */
#include "ui/Icons.h"
#include <cmath>
#include <initializer_list>

namespace Icons
{
namespace
{
using P = juce::Point<float>;

/** Small builders over one path, in the grid's units. */
struct Builder
{
    juce::Path p;

    void line (float x1, float y1, float x2, float y2)
    {
        p.startNewSubPath (x1, y1);
        p.lineTo (x2, y2);
    }

    // Joins the points in order. The first one starts a new sub-path, so the shape is not tied to
    // whatever was added before it. Unless closed is set, the side from the last point back to the
    // first is missing when stroked: three points give a chevron, not a triangle.
    void poly (std::initializer_list<P> points, bool closed = false)
    {
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
        if (closed)
            p.closeSubPath();
    }

    void rrect (float x, float y, float w, float h, float r) { p.addRoundedRectangle (x, y, w, h, r); }
    void rect (float x, float y, float w, float h) { p.addRectangle (x, y, w, h); }
    // x and y are the top left corner of the bounding box and d is the diameter: circle (6, 6, 12)
    // has its centre at (12, 12) and a radius of 6.
    void circle (float x, float y, float d) { p.addEllipse (x, y, d, d); }
    void ellipse (float x, float y, float w, float h) { p.addEllipse (x, y, w, h); }

    /** Lines from radius r1 to r2 around the centre at k x 45 degrees, k = 0..7. */
    void rays (float r1, float r2)
    {
        for (int k = 0; k < 8; ++k)
        {
            // Starts at the right and turns clockwise on screen, as y grows downwards. With r1 =
            // 8.5 and r2 = 10.5, k = 0 runs from (20.5, 12) to (22.5, 12) and k = 2 from (12,
            // 20.5) to (12, 22.5).
            const float a = (float) k * juce::MathConstants<float>::pi / 4.0f;
            line (12 + r1 * std::cos (a), 12 + r1 * std::sin (a), 12 + r2 * std::cos (a), 12 + r2 * std::sin (a));
        }
    }

    void plusSparkle (float x, float y)
    {
        line (x - 1.5f, y, x + 1.5f, y);
        line (x, y - 1.5f, x, y + 1.5f);
    }
};
}

bool isFilled (Name name)
{
    // Stroking is the default. Record and Circle are both a single circle in path(); the entry
    // here is what makes Record a solid disc and leaves Circle a ring.
    switch (name)
    {
        case Play:
        case Pause:
        case Stop:
        case SkipBack:
        case Record:
        case Star:
        case SkipForward:
            return true;
        default:
            return false;
    }
}

juce::Path path (Name name)
{
    Builder b;
    auto& p = b.p;
    switch (name)
    {
        case Plus:
            b.line (12, 5, 12, 19);
            b.line (5, 12, 19, 12);
            break;
        case Export:
            b.rrect (4, 9, 16, 11, 2);
            b.line (12, 3, 12, 14);
            b.poly ({ { 8.5f, 10.5f }, { 12, 14 }, { 15.5f, 10.5f } });
            break;
        case List:
            b.line (4, 7, 15, 7);
            b.line (4, 12, 15, 12);
            // Ends at x = 11, short of the rows above, to leave room for the note head that begins
            // at 14.5.
            b.line (4, 17, 11, 17);
            b.line (18, 5, 18, 17);
            b.ellipse (14.5f, 15.5f, 4, 4);
            break;
        case Block:
            b.rrect (6, 6, 12, 12, 1.5f);
            b.line (2, 9, 2, 15);
            b.line (22, 9, 22, 15);
            break;
        case Timer:
            b.circle (6, 6, 12);
            b.line (12, 12, 12, 8);
            b.rays (8.5f, 10.5f);
            break;
        case Play:
            // The triangle spans x = 8 to 19, right of the grid's middle, but its centre of mass
            // is at (8 + 8 + 19) / 3 = 11.7, close to 12, so it looks centred.
            b.poly ({ { 8, 5 }, { 8, 19 }, { 19, 12 } }, true);
            break;
        case Pause:
            b.rect (7, 5, 3.5f, 14);
            b.rect (13.5f, 5, 3.5f, 14);
            break;
        case Stop:
            b.rrect (6, 6, 12, 12, 1.5f);
            break;
        case SkipBack:
            b.rect (5, 5, 2.5f, 14);
            b.poly ({ { 19, 5 }, { 19, 19 }, { 8.5f, 12 } }, true);
            break;
        case Search:
            b.circle (4, 4, 12);
            b.line (14.5f, 14.5f, 20, 20);
            break;
        case Help:
            p.startNewSubPath (8.5f, 9);
            p.cubicTo (8.5f, 4.5f, 15.5f, 4.5f, 15.5f, 9);
            p.cubicTo (15.5f, 12, 12, 12, 12, 15);
            // Stroked like the curve, so the dot is a ring of radius 1 round (12, 19); its hole
            // closes once the stroke is 2 grid units wide.
            b.ellipse (11, 18, 2, 2);
            break;
        case Globe:
            b.circle (3, 3, 18);
            b.ellipse (8, 3, 8, 18);
            b.line (3, 12, 21, 12);
            break;
        case Music:
            b.poly ({ { 9, 17 }, { 9, 5 }, { 19, 3 }, { 19, 15 } });
            b.ellipse (4.5f, 15, 5, 4);
            b.ellipse (14.5f, 13, 5, 4);
            break;
        case Wand:
            b.line (4, 20, 15, 9);
            b.plusSparkle (18, 4);
            b.plusSparkle (20, 9);
            b.plusSparkle (13, 3);
            break;
        case Split:
            b.rrect (4, 4, 16, 16, 2);
            b.line (12, 4, 12, 20);
            b.line (4, 12, 20, 12);
            break;
        case Speaker:
            b.poly ({ { 4, 9 }, { 8, 9 }, { 12, 5 }, { 12, 19 }, { 8, 15 }, { 4, 15 } }, true);
            p.startNewSubPath (15, 9);
            // A quadratic curve gets only halfway to its control point, so this arc bulges to x =
            // 16 and the outer one to x = 20.
            p.quadraticTo (17, 12, 15, 15);
            p.startNewSubPath (18, 6.5f);
            p.quadraticTo (22, 12, 18, 17.5f);
            break;
        case UpDown:
            b.poly ({ { 8, 9.5f }, { 12, 5.5f }, { 16, 9.5f } });
            b.poly ({ { 8, 14.5f }, { 12, 18.5f }, { 16, 14.5f } });
            break;
        case ArrowDown:
            b.line (12, 4, 12, 20);
            b.poly ({ { 6, 14 }, { 12, 20 }, { 18, 14 } });
            break;
        case Info:
            // The information mark of guidance and result boxes: an "i" with its foot.
            b.poly ({ { 10, 10 }, { 12, 10 }, { 12, 18 } });
            b.line (10, 18, 14, 18);
            b.ellipse (11, 5.5f, 2, 2);
            break;
        case Warning:
            b.poly ({ { 12, 3 }, { 22, 20 }, { 2, 20 } }, true);
            b.line (12, 9, 12, 14);
            b.ellipse (11.2f, 16.2f, 1.6f, 1.6f);
            break;
        case Check:
            b.poly ({ { 5, 12.5f }, { 10, 17.5f }, { 19, 7 } });
            break;
        case Circle:
            b.circle (4, 4, 16);
            break;
        case Trash:
            b.line (4, 6, 20, 6);
            b.poly ({ { 9, 6 }, { 9, 3.5f }, { 15, 3.5f }, { 15, 6 } });
            b.poly ({ { 6, 6 }, { 7, 20 }, { 17, 20 }, { 18, 6 } });
            break;
        case Headphones:
            p.startNewSubPath (4, 15);
            // A cubic whose ends share one height and whose control points share another goes
            // three quarters of the way to them: 0.25 x 15 + 0.75 x 2 puts the top of the band at
            // y = 5.25. Both ends lie inside the ear cups.
            p.cubicTo (4, 2, 20, 2, 20, 15);
            b.rrect (3, 13, 4, 7, 1.5f);
            b.rrect (17, 13, 4, 7, 1.5f);
            break;
        case Gear:
            b.circle (8, 8, 8);
            // Gear and Burst share the same circle of radius 4; only the reach of the rays tells
            // them apart, 6 to 9.5 here and 6.5 to 10.5 there.
            b.rays (6, 9.5f);
            break;
        case Lock:
            b.rrect (5, 11, 14, 10, 2);
            p.startNewSubPath (8, 11);
            p.cubicTo (8, 3, 16, 3, 16, 11);
            break;
        case Record:
            b.circle (5, 5, 14);
            break;
        case Link:
            // A corner radius of half the height rounds the ends fully; the two links overlap
            // between x = 11 and 13.
            b.rrect (3, 9, 10, 6, 3);
            b.rrect (11, 9, 10, 6, 3);
            break;
        case Waveform:
        {
            // The case has its own braces because later labels may not jump past this
            // initialisation. Each bar is centred on y = 12: i = 2 gives x = 9 and runs from 12 -
            // 8 = 4 to 20. The loop's 7 must match the number of heights.
            const float heights[] = { 4, 10, 16, 8, 14, 6, 3 };
            for (int i = 0; i < 7; ++i)
                b.line (3.0f + 3.0f * (float) i, 12 - heights[i] / 2, 3.0f + 3.0f * (float) i, 12 + heights[i] / 2);
            break;
        }
        case ArrowRight:
            b.line (4, 12, 20, 12);
            b.poly ({ { 14, 6 }, { 20, 12 }, { 14, 18 } });
            break;
        case Broadcast:
            b.circle (10, 10, 4);
            p.startNewSubPath (7.5f, 7.5f);
            p.quadraticTo (4.5f, 12, 7.5f, 16.5f);
            p.startNewSubPath (16.5f, 7.5f);
            p.quadraticTo (19.5f, 12, 16.5f, 16.5f);
            p.startNewSubPath (4.5f, 4.5f);
            // The control point lies outside the grid, but the arc itself only reaches x = 2, and
            // its twin on the right x = 22.
            p.quadraticTo (-0.5f, 12, 4.5f, 19.5f);
            p.startNewSubPath (19.5f, 4.5f);
            p.quadraticTo (24.5f, 12, 19.5f, 19.5f);
            break;
        case Heart:
            p.startNewSubPath (12, 20);
            p.cubicTo (2, 13, 3, 4, 8, 4.5f);
            p.cubicTo (10.5f, 4.8f, 12, 7, 12, 8);
            // From the notch on, the right half mirrors the left with x becoming 24 - x, so a
            // change to one side needs the same on the other.
            p.cubicTo (12, 7, 13.5f, 4.8f, 16, 4.5f);
            p.cubicTo (21, 4, 22, 13, 12, 20);
            p.closeSubPath();
            break;
        case Person:
            b.circle (8.5f, 3.5f, 7);
            p.startNewSubPath (4.5f, 20.5f);
            p.cubicTo (4.5f, 12, 19.5f, 12, 19.5f, 20.5f);
            p.closeSubPath();
            break;
        case Disc:
            b.circle (3.5f, 3.5f, 17);
            b.circle (10.5f, 10.5f, 3);
            b.line (12, 3.5f, 12, 7);
            break;
        case Grid:
            b.rrect (4, 4, 7, 7, 1.5f);
            b.rrect (13, 4, 7, 7, 1.5f);
            b.rrect (4, 13, 7, 7, 1.5f);
            b.rrect (13, 13, 7, 7, 1.5f);
            break;
        case Import:
            b.line (12, 3, 12, 15);
            b.poly ({ { 7, 10 }, { 12, 15 }, { 17, 10 } });
            b.poly ({ { 4, 15 }, { 4, 20 }, { 20, 20 }, { 20, 15 } });
            break;
        case Horn:
            b.poly ({ { 3, 10 }, { 8, 10 }, { 19, 4 }, { 19, 20 }, { 8, 14 }, { 3, 14 } }, true);
            // Left open on purpose of shape: both ends meet the horn's lower edge, which serves as
            // the missing side.
            b.poly ({ { 7, 14 }, { 9, 20 }, { 12, 20 }, { 11, 15.5f } });
            break;
        case Siren:
            p.startNewSubPath (6, 19);
            p.lineTo (6, 12);
            p.cubicTo (6, 5, 18, 5, 18, 12);
            p.lineTo (18, 19);
            p.closeSubPath();
            b.line (3, 20.5f, 21, 20.5f);
            b.line (12, 1.5f, 12, 3);
            b.line (3.5f, 5, 5, 6.5f);
            b.line (20.5f, 5, 19, 6.5f);
            break;
        case Burst:
            b.circle (8, 8, 8);
            b.rays (6.5f, 10.5f);
            break;
        case ArrowUp:
            b.line (12, 21, 12, 4);
            b.poly ({ { 5, 11 }, { 12, 4 }, { 19, 11 } });
            break;
        case Bomb:
            b.circle (3.5f, 7.5f, 14);
            // Starts about 6.5 units from the body's centre at (10.5, 14.5), just inside its
            // radius of 7, so no gap shows between body and fuse.
            b.line (14, 9, 17, 6);
            p.startNewSubPath (17, 6);
            p.quadraticTo (19, 2, 22, 3);
            break;
        case Folder:
            b.poly ({ { 3, 6 }, { 9, 6 }, { 11, 8 }, { 21, 8 }, { 21, 19 }, { 3, 19 } }, true);
            break;
        case Star:
            for (int k = 0; k < 10; ++k)
            {
                // Ten corners 36 degrees apart, alternating between the outer and inner radius;
                // the -90 turns the first one straight up, to (12, 2.5). The lowest tips, k = 4
                // and 6, reach only about y = 20.6, which is why the centre sits at 12.5 and not
                // 12.
                const float a = juce::degreesToRadians ((float) k * 36.0f - 90.0f);
                const float r = (k % 2 == 0) ? 10.0f : 4.2f;
                const P pt (12 + r * std::cos (a), 12.5f + r * std::sin (a));
                if (k == 0)
                    p.startNewSubPath (pt);
                else
                    p.lineTo (pt);
            }
            p.closeSubPath();
            break;
        case Mic:
            b.rrect (9, 2.5f, 6, 11, 3);
            p.startNewSubPath (6, 10.5f);
            p.cubicTo (6, 18, 18, 18, 18, 10.5f);
            b.line (12, 16.5f, 12, 21);
            b.line (8.5f, 21, 15.5f, 21);
            break;
        case Drum:
            b.ellipse (3.5f, 8, 17, 6);
            // The sides start at y = 11, the height at which the skin's ellipse is widest, so they
            // run on from its edge.
            p.startNewSubPath (3.5f, 11);
            p.lineTo (3.5f, 17);
            p.cubicTo (3.5f, 21.5f, 20.5f, 21.5f, 20.5f, 17);
            p.lineTo (20.5f, 11);
            b.line (6, 2.5f, 11, 9);
            b.line (18, 2.5f, 13, 9);
            break;
        case BassClef:
            p.startNewSubPath (4.5f, 8.5f);
            p.cubicTo (4.5f, 2.5f, 15.5f, 1.5f, 15.5f, 9);
            p.cubicTo (15.5f, 15, 10.5f, 19, 4, 21.5f);
            b.ellipse (4, 7, 3, 3);
            b.ellipse (18.5f, 5.5f, 2.2f, 2.2f);
            b.ellipse (18.5f, 11, 2.2f, 2.2f);
            break;
        case Guitar:
            b.circle (2.5f, 11.5f, 10);
            b.ellipse (6.5f, 15.5f, 2, 2);
            b.line (10.5f, 13.5f, 19, 5);
            b.rrect (17.5f, 1.5f, 5, 5, 1.2f);
            break;
        case Piano:
            b.rrect (2.5f, 4.5f, 19, 15, 2);
            // The case is 19 units wide, and four white keys of 4.75 put the dividers at 2.5 +
            // 4.75 = 7.25, then 12 and 16.75. They start at y = 13, where the black keys end.
            for (float x : { 7.25f, 12.0f, 16.75f })
                b.line (x, 13, x, 19.5f);
            // Left edges of the black keys: at 3.3 wide, 5.6 is centred on the divider at 7.25.
            // Moving a divider means moving its key too.
            for (float x : { 5.6f, 10.4f, 15.1f })
                b.rect (x, 4.5f, 3.3f, 8.5f);
            break;
        case Sparkle:
            p.startNewSubPath (12, 2.5f);
            // Each control point is one unit from the centre on both axes, which pulls the sides
            // inwards and leaves four sharp tips 9.5 units out.
            p.quadraticTo (13, 11, 21.5f, 12);
            p.quadraticTo (13, 13, 12, 21.5f);
            p.quadraticTo (11, 13, 2.5f, 12);
            p.quadraticTo (11, 11, 12, 2.5f);
            p.closeSubPath();
            break;
        case ChevronDown:
            b.poly ({ { 7, 10 }, { 12, 15 }, { 17, 10 } });
            break;
        case SkipForward:
            b.rect (16.5f, 5, 2.5f, 14);
            // This and the bar above are SkipBack's shapes with x becoming 24 - x; keep the two
            // cases in step.
            b.poly ({ { 5, 5 }, { 5, 19 }, { 15.5f, 12 } }, true);
            break;
        case Minus:
            b.line (6, 12, 18, 12);
            break;
        case FitWidth:
            b.line (4, 6, 4, 18);
            b.line (20, 6, 20, 18);
            b.line (7.5f, 12, 16.5f, 12);
            b.poly ({ { 10.5f, 9 }, { 7.5f, 12 }, { 10.5f, 15 } });
            b.poly ({ { 13.5f, 9 }, { 16.5f, 12 }, { 13.5f, 15 } });
            break;
        default:
            break;
    }
    return p;
}

// Paints the icon in the largest centred square that fits the area. The graphics context keeps the
// given colour afterwards, except for an empty glyph, which returns before setting it.
void draw (juce::Graphics& g, Name name, juce::Rectangle<float> area, juce::Colour colour, float strokeWidth)
{
    // path() builds a new path on each call, so transforming it in place below affects no later
    // drawing.
    auto glyph = path (name);
    if (glyph.isEmpty())
        return;

    // The whole grid, not the glyph's own bounds, is centred, so glyphs keep their
    // designed size and position relative to each other.
    const float s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
    // Scaling comes first, then the move, so the grid's centre lands on 12 * s + centreX - 12 * s
    // = centreX. An area of 48 x 30 gives s = 1.25: a square of 30 pixels with 9 spare on either
    // side.
    glyph.applyTransform (juce::AffineTransform::scale (s).translated (area.getCentreX() - 12 * s, area.getCentreY() - 12 * s));
    g.setColour (colour);
    if (isFilled (name))
    {
        g.fillPath (glyph);
        return;
    }
    // The stroke grows with the icon but never gets thinner than strokeWidth. At 24 pixels s is 1
    // and 0.9 is not above 1, so the width stays as given; at 48 pixels s is 2 and the width is
    // 1.8 times strokeWidth. The change sets in at about 26.7 pixels, where the factor is exactly
    // 1, so there is no jump.
    const float width = 0.9f * s > 1.0f ? strokeWidth * 0.9f * s : strokeWidth;
    g.strokePath (glyph, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
}
