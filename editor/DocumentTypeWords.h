#pragma once

// The words juce::XmlDocument (JUCE 7.0.5) splits a document type into, read as it reads
// them: it compares the name of every unknown reference with each of them, in turn.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace vtr::layout
{

class DocumentTypeWords
{
public:
    DocumentTypeWords() = default;

    /** The words of a document type's text (without "<!DOCTYPE" and the closing '>'): split
        at every separator, so that a run of separators is a run of empty words; those
        between its brackets, or none without them, or for an external document (which the
        parser can't open). A parameter reference among them ("%name;") stands for its
        name, since entity declarations are refused before this. */
    explicit DocumentTypeWords (const juce::String& text)
    {
        const auto documentType = text.trim().trimCharactersAtEnd (">");
        const auto all = juce::StringArray::fromTokens (documentType, true);

        if (all[all.size() - 2].equalsIgnoreCase ("system") && all[all.size() - 1].isQuotedString())
            return;

        const auto open = documentType.indexOfChar ('[');
        const auto close = documentType.lastIndexOfChar (']');

        if (open <= 0 || close <= open)
            return;

        for (const auto& word : juce::StringArray::fromTokens (documentType.substring (open + 1, close), true))
        {
            if (word.startsWithChar ('%') && word.endsWithChar (';'))
            {
                for (const auto& named : juce::StringArray::fromTokens (word.substring (1, word.length() - 1), true))
                    add (named);

                continue;
            }

            add (word);
        }
    }

    /** How many words a reference is compared with. */
    int64_t size() const noexcept  { return words; }

    /** How many of them equal the name from `start` to `end` (UTF-8), which the parser
        looks at more closely. */
    int64_t countEqualTo (const char* start, const char* end) const
    {
        if (counts.empty())
            return 0;

        const auto found = counts.find (std::string (start, (size_t) (end - start)));
        return found != counts.end() ? found->second : 0;
    }

private:
    void add (const juce::String& word)
    {
        ++counts[word.toStdString()];
        ++words;
    }

    std::unordered_map<std::string, int64_t> counts;
    int64_t words = 0;
};

} // namespace vtr::layout
