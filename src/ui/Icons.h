#pragma once
#include "core/JuceIncludes.h"

/** The program's one set of 53 vector pictograms, designed on a 24 x 24 grid and
    drawn at any size and colour. Stateless; paths are rebuilt on every draw. */
namespace Icons
{
/** Glyph numbers; data (pad icons, button icons) may store them, so they never change. */
enum Name
{
    Plus = 0,
    Export,
    List,
    Block,
    Timer,
    Play,
    Pause,
    Stop,
    SkipBack,
    Search,
    Help,
    Globe,
    Music,
    Wand,
    Split,
    Speaker,
    UpDown,
    ArrowDown,
    Warning,
    Check,
    Circle,
    Trash,
    Headphones,
    Gear,
    Lock,
    Record,
    Link,
    Waveform,
    ArrowRight,
    Broadcast,
    Heart,
    Person,
    Disc,
    Grid,
    Import,
    Horn,
    Siren,
    Burst,
    ArrowUp,
    Bomb,
    Folder,
    Star,
    Mic,
    Drum,
    BassClef,
    Guitar,
    Piano,
    Sparkle,
    ChevronDown,
    SkipForward,
    Minus,
    FitWidth,
    Info
};

constexpr int count = 53;

/// The glyph's outline on the 24-unit grid; empty for a value outside 0..52.
juce::Path path (Name name);

/// True for the seven solid glyphs, which are filled rather than stroked.
bool isFilled (Name name);

/// Draws the glyph scaled so the whole 24-unit grid is centred in area. Line
/// glyphs are stroked at strokeWidth x 0.9 x scale when that scale is above 1,
/// otherwise at strokeWidth.
void draw (juce::Graphics& g, Name name, juce::Rectangle<float> area, juce::Colour colour, float strokeWidth);
}
