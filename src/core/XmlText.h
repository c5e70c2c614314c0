#pragma once
#include "core/JuceBase.h"
#include <memory>

/** The one reader of XML text: settings.xml and its values, audio-device.xml, the plug-in
    list and rekordbox collections all come through it into framework elements. The
    framework's own parser recurses once per nesting level (a file nested 50,000 deep
    ends the program), copies an attribute's whole value again for each entity in it
    (655 KB of "&amp;" took 42 s), expands entities declared in a document type without
    limit and loops forever on some processing instructions. This one reads in one pass
    without recursion, refuses what is deeper or larger than its rules allow and never
    expands declared entities. Plain functions without state; any thread. */
namespace ombrex::xml
{
/// What a reader accepts.
struct Rules
{
    /// Element nesting levels; the root alone is one.
    size_t maxDepth = 200;
    /// Size of the text in bytes.
    size_t maxBytes = (size_t) 64 << 20;
    /// Attributes of one element (the framework's element finds each by a walk along the others).
    size_t maxAttributes = 256;
};

/** Parses UTF-8 text into framework elements: the root with its attributes, children and
    text (a block of text that is only white space is left out, as the framework does;
    each CDATA section is a text element of its own). The five named entities and
    character references are decoded (a reference to no character reads as U+FFFD; a
    name it does not know, or an "&" that starts none, stays as it is); comments,
    processing instructions and a document type without entity declarations are
    skipped. Bytes that are not UTF-8 read as U+FFFD. A NUL byte, a document type that
    declares entities, unbalanced or mismatched tags, anything but comments and
    instructions after the root, and text beyond the rules give a failed result naming
    the problem (with the byte where it was found) and leave `result` null. */
juce::Result parse (const char* text, size_t size, std::unique_ptr<juce::XmlElement>& result, const Rules& rules = {});
juce::Result parse (const juce::String& text, std::unique_ptr<juce::XmlElement>& result, const Rules& rules = {});

/// The element of the text, or null when it cannot be read.
std::unique_ptr<juce::XmlElement> elementOf (const juce::String& text, const Rules& rules = {});

/** Reads a whole regular file of at most rules.maxBytes and parses it; its root must be
    `rootTag` (the framework's comparison, which ignores case). A failed result says why
    the file could not be read or parsed. */
juce::Result readFile (const juce::File& file, const juce::String& rootTag, std::unique_ptr<juce::XmlElement>& result,
                       const Rules& rules = {});

/** How deep elements in the text nest, counted without parsing (comments, CDATA sections,
    processing instructions, declarations and quoted attribute values are skipped; a
    closing tag closes one level whatever its name), which is how deep the framework's
    parser would recurse. Stops counting once the depth passes `stopAbove`. */
size_t nestingDepth (const char* text, size_t size, size_t stopAbove);
}
