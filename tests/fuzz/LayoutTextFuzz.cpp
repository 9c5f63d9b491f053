// Fuzz target: layout text from the fuzzer's bytes, read as the skin reads it: checked,
// then parsed when the check lets it through (within a tighter work limit than the skin's). The parse runs on a thread with a small
// stack, so that a text nesting deeper than the check saw ends as a crash here rather
// than only on a host whose stack is smaller than this process's.
#include "editor/LayoutReading.h"
#include "editor/LayoutTextCheck.h"

#include <cstdint>
#include <cstdlib>
#include <pthread.h>

namespace
{
    constexpr size_t smallStackBytes = 256 * 1024;

    struct Job
    {
        const uint8_t* data;
        size_t size;
    };

    void* readLayout (void* argument)
    {
        const auto& job = *static_cast<const Job*> (argument);
        const auto text = vtr::layout::latin1ToString (reinterpret_cast<const char*> (job.data), job.size);

        // A 64th of the skin's work limit: what passes it takes the parser 30 ms at most,
        // and this sanitized build, which copies and frees far more slowly, under a second.
        // A text whose work the check undercharges still shows as a timeout, and the fuzzer
        // tries many more texts.
        const auto limit = vtr::layout::layoutWorkLimit (text.getNumBytesAsUTF8()) / 64;

        if (vtr::layout::checkLayoutText (text, vtr::layout::maxNestingDepth, vtr::layout::maxLayoutNodes, limit).problem().isNotEmpty())
            return nullptr;

        juce::XmlDocument document (text);

        if (auto root = document.getDocumentElement())
            for (auto* child : root->getChildIterator())
                if (child->getTagName().equalsIgnoreCase ("Images"))
                    for (auto* image : child->getChildIterator())
                        (void) image->getAllSubText();

        return nullptr;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Job job { data, size };
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, smallStackBytes);
    pthread_t thread;

    if (pthread_create (&thread, &attributes, readLayout, &job) != 0)
        std::abort();

    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
    return 0;
}
