#pragma once
#include "sampler/Groove.h"
#include "sampler/TakeJournal.h"
#include <vector>

/** Takes the program was killed on, made whole from their spools at the start: a take killed
    while it recorded, or before every file of it was written, left its record naming its
    spool (the audio as it came in). Message thread, at the start, before the left takes are
    placed (placeLeftTakes). */
namespace SpooledTakes
{
/// Fades `n` recorded frames of a pass from `offset` in and out over 3 ms at each end, so
/// that a pass cut from a longer recording doesn't click where it was cut.
void fadeEnds (juce::AudioBuffer<float>& pass, int offset, int n, double rate);

/// The passes of a take whose spool holds `frames` frames, cut as a completed take is cut:
/// whole passes, then a last one cut short when it lasted more than 50 ms (dropped after a
/// whole one for loop passes). Each is two channels of whole bars with the take's first
/// frame at its offset, 3 ms fades at both ends of what was recorded. `bars` is set to the
/// passes' length in bars. None when nothing was recorded or the spool can't be read.
std::vector<juce::AudioBuffer<float>> cutPasses (const juce::File& spoolFile, const ombrex::sampler::TakeJournal::Spool& spool,
                                                 int& bars);

/// For each record in the folder with a spool whose take isn't whole on disk (none of its
/// files or not all of them written) and that the groove doesn't hold: writes the spool's
/// passes as phrase files and the record again as one of new phrases ("<lane> take <n>",
/// the clip playing the last), still naming the spool, so that placeLeftTakes places them
/// and the spool goes with the record. How many takes were made whole.
int recover (const juce::File& phrasesFolder, const ombrex::sampler::Groove& groove);
}
