#include "sampler/SamplerFiles.h"
#include "core/FileReplace.h"
#include "core/ReadFile.h"
#include "sampler/SamplerJson.h"
#include "sampler/SectionRecords.h"

namespace ombrex::sampler
{
namespace
{
FileRead damaged (const juce::File& file, const juce::String& why, bool keepDamaged, const juce::String& what)
{
    FileRead result;
    result.outcome = FileRead::damaged;
    result.error = file.getFileName() + " could not be read: " + why;
    if (keepDamaged)
    {
        result.keptAs = setAsideDamaged (file, what);
        result.error << (result.keptAs.exists() ? " It was kept as \"" + result.keptAs.getFileName() + "\"."
                                                : juce::String (" It could not be moved aside."));
    }
    return result;
}
}

FileRead readJsonObject (const juce::File& file, const std::function<void (const json::In& object)>& read)
{
    FileRead result;
    if (! file.existsAsFile() || ! isRegularFile (file))
        return result;
    result.outcome = FileRead::damaged;
    if (file.getSize() > json::maxFileBytes)
    {
        result.error = "The file is larger than " + juce::String (json::maxFileBytes / (1024 * 1024)) + " MB.";
        return result;
    }
    juce::MemoryBlock bytes;
    if (readWholeFile (file, json::maxFileBytes, bytes).isNotEmpty())
    {
        result.error = "The file cannot be opened.";
        return result;
    }
    const auto parsed = json::read (static_cast<const char*> (bytes.getData()), bytes.getSize(), [&read] (const json::In& root) {
        if (! json::isObject (root))
            return juce::Result::fail ("The file holds no JSON object.");
        read (root);
        return juce::Result::ok();
    });
    if (parsed.failed())
    {
        result.error = parsed.getErrorMessage();
        return result;
    }
    result.outcome = FileRead::read;
    return result;
}

juce::String writeJsonFile (const juce::File& file, const juce::var& value)
{
    // The saver thread may make the same folder at the same moment: its mkdir then fails
    // with "File exists" though the folder is there.
    if (const auto folder = file.getParentDirectory().createDirectory();
        folder.failed() && ! file.getParentDirectory().isDirectory())
        return folder.getErrorMessage();
    // The text is built in memory this thread keeps: the autosave writes the same files
    // about once a second, and fresh memory for megabytes of text costs more than writing
    // them. An unusually large text does not keep its room.
    thread_local std::string text;
    json::write (text, value);
    auto error = replaceFile (file, text.data(), text.size());
    if (text.size() > 16 * 1024 * 1024)
        std::string().swap (text);
    return error;
}

FileRead readKitFile (const juce::File& file, Kit& kit, bool keepDamaged, const juce::String& what)
{
    Kit read;
    auto result = readJsonObject (file, [&read] (const json::In& object) { read = Kit::fromJson (object); });
    if (result.outcome == FileRead::damaged)
        return damaged (file, result.error, keepDamaged, what);
    if (result.outcome == FileRead::read)
        kit = std::move (read);
    return result;
}

juce::String writeKitFile (const juce::File& file, const Kit& kit)
{
    return writeJsonFile (file, kit.toVar());
}

FileRead readGrooveFile (const juce::File& file, Groove& groove, bool keepDamaged)
{
    Groove read;
    auto result = readJsonObject (file, [&read] (const json::In& object) { read = Groove::fromJson (object); });
    if (result.outcome == FileRead::damaged)
        return damaged (file, result.error, keepDamaged, "groove");
    if (result.outcome == FileRead::read)
        groove = std::move (read);
    return result;
}

juce::String writeGrooveFile (const juce::File& file, const Groove& groove)
{
    return writeJsonFile (file, groove.toVar());
}

std::vector<ChainPreset> readChainsFile (const juce::File& file)
{
    std::vector<ChainPreset> chains;
    readJsonObject (file, [&chains] (const json::In& object) { chains = chainPresetsFromVar (object); });
    return chains;
}

juce::String writeChainsFile (const juce::File& file, const std::vector<ChainPreset>& chains)
{
    return writeJsonFile (file, chainPresetsToVar (chains));
}

void trashFiles (const juce::File& phrasesFolder, const juce::StringArray& names)
{
    if (names.isEmpty() || ! phrasesFolder.createDirectory())
        return;
    // Replaced whole, never appended to in place: a program ended mid-write would leave a
    // cut name, which the next start could take for another file's.
    const auto trash = phrasesFolder.getChildFile ("trash.txt");
    auto text = trash.existsAsFile() && isRegularFile (trash) ? readWholeText (trash, json::maxFileBytes) : juce::String();
    if (text.isNotEmpty() && ! text.endsWithChar ('\n'))
        text << "\r\n";
    for (const auto& name : names)
        if (name.isNotEmpty())
            text << name << "\r\n";
    const auto bytes = text.toStdString();
    replaceFile (trash, bytes.data(), bytes.size());
}

juce::StringArray emptyTrash (const juce::File& phrasesFolder, const Groove& groove, ombrex::InUseGuard& guard)
{
    const auto trash = phrasesFolder.getChildFile ("trash.txt");
    if (! trash.existsAsFile() || ! isRegularFile (trash))
        return {};
    juce::StringArray deleted;
    for (const auto& name : trashToDelete (groove, readWholeText (trash, json::maxFileBytes)))
    {
        const auto target = phrasesFolder.getChildFile (name);
        // Only files directly inside the folder, never a folder or what a link points to.
        if (target.getParentDirectory() == phrasesFolder && target.existsAsFile()
            && guard.remove (target, "listed in the groove's trash"))
            deleted.add (name);
    }
    trash.deleteFile();
    return deleted;
}
}
