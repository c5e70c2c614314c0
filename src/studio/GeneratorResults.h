#pragma once
#include "generator/GenModel.h"
#include "generator/GeneratorUndo.h"
#include <functional>

namespace ombrex::sampler
{
struct Kit;
}
namespace ombrex::gen
{
struct Rebound;
}
class StudioContext;
class PadSelection;
class PadsUndo;
class SampleStore;

/** The pattern generator's results in the kit: generating on the current bank with the
    Generate page's settings, Rebound captures, and the undo of what each generation
    overwrote. Message thread. */
class GeneratorResults
{
public:
    GeneratorResults (StudioContext& context, ombrex::sampler::Kit& kit, PadSelection& selection, PadsUndo& undo,
                      SampleStore& store);

    /// Runs the generator on the current bank with the settings (measuring drum roles for
    /// the drums mode) and applies the result, or shows why nothing was generated.
    void generate();
    /// The role each pad of the current bank's sound suggests, measured on the pad's sound
    /// as it plays (its cropped, possibly reversed sample); none for a pad without a
    /// sample or whose sample can't be read. A drums run hands these to the generator.
    ombrex::gen::Roles soundRoles();
    /// Writes a result into the kit with a generator undo entry, republishes and records
    /// the usage event.
    void applyGenerated (const ombrex::gen::Result& result, const ombrex::gen::Settings& settings);
    /// Captures the next `steps` sixteenths of a copy of `rebound` into the current bank.
    void captureRebound (const ombrex::gen::Rebound& rebound, int steps, double thinOut);
    /// Takes back the newest generation; false when there is none.
    bool undoGenerated();
    /// Forgets what the generations overwrote (another kit was loaded).
    void clearUndo();

    /// The generator settings the Generate page edits; not saved.
    const ombrex::gen::Settings& settings() const noexcept { return genSettings; }
    void editSettings (const std::function<void (ombrex::gen::Settings&)>& change) { change (genSettings); }
    /// What each applied generation overwrote, newest last.
    const ombrex::gen::UndoStack& undoStack() const noexcept { return generatorUndo; }
    /// Further banks the last applied generation wrote after the current bank.
    int variationCount() const noexcept { return variations; }

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    PadSelection& selection;
    PadsUndo& undo;
    SampleStore& store;
    ombrex::gen::Settings genSettings;
    ombrex::gen::UndoStack generatorUndo;
    int variations = 0;
};
