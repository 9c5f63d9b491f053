#pragma once

// Work juce::XmlDocument repeats, kept track of by the layout check without repeating it:
// the check must answer in about one reading of the text whatever the parser would do.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vtr::layout
{

/** The parser's search for one delimiter ("-->", ";", ...) from where it stands. Some texts
    make it search the same stretch over and over: a reference without its ';' is searched
    for to the end of the text once for every '&' before it, a close tag without its '>'
    once for every element open. The last answer is kept, and a search from anywhere in the
    stretch it covered gets the same answer without reading the stretch again. */
class RepeatedSearch
{
public:
    explicit RepeatedSearch (std::string_view delimiterToFind) noexcept : delimiter (delimiterToFind) {}

    /** Where the delimiter next starts at or after `from`, or nullptr when it doesn't
        before `end` (the text's terminator, where the parser's search stops). */
    const char* next (const char* from, const char* end)
    {
        const bool known = end == searchedEnd && searchedFrom != nullptr && from >= searchedFrom
                        && (found == nullptr || from <= found);

        if (! known)
        {
            // The delimiters are ASCII, and no byte of a longer UTF-8 sequence is: a byte
            // search finds what the parser's character search finds.
            const std::string_view rest (from, (size_t) (end - from));
            const auto at = rest.find (delimiter);
            searchedFrom = from;
            searchedEnd = end;
            found = at == std::string_view::npos ? nullptr : from + at;
        }

        return found;
    }

    /** Drops the answer: the next search reads again (for another text, whose addresses
        may repeat those of one gone). */
    void forget() noexcept  { searchedFrom = searchedEnd = found = nullptr; }

private:
    std::string_view delimiter;
    const char* searchedFrom = nullptr;
    const char* searchedEnd = nullptr;
    const char* found = nullptr;
};

/** The framework keeps every element and attribute name in one sorted array, and pools a
    name it hasn't seen by moving every later name along: a text of many distinct names
    costs the parser time quadratic in their number. */
class NamePool
{
public:
    /** The names that pooling this one may move: all those already there, when it is new. */
    int64_t movesFor (const char* start, const char* end)
    {
        return names.emplace (start, end).second ? (int64_t) names.size() - 1 : 0;
    }

private:
    std::unordered_set<std::string> names;
};

} // namespace vtr::layout
