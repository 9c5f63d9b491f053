// A zone that holds its whole sound in place of a stream (a looped sound no longer than a
// stream, or a sound whose zones would outgrow it in preloads) is read as that stream: at
// the stream counter, which advances as a streamed voice's does, through windows over the
// zone's frames that stand for the parts of the stream. The stream runs from the start
// frame to the loop's end and then through the loop again and again; the zone's frames
// hold the loop's cross-fade as every pass of the stream does. Reads near a window's ends
// take the general read, which fetches each neighbour from where the stream has it: after
// the loop's last frame comes its first, before its first (after a pass) its last, before
// the note's first frame silence. So the voice plays the very frames the stream would, and
// from memory it sounds as streamed at every step, not only at the root. A short loop is
// read through runs of its passes laid end to end (SampleZone::getLoopRun), many passes to
// a window, so its reads take the general path no more often than a long loop's do.
#include "engine/VVoice.h"

#include "engine/EngineEnums.h"
#include "engine/SampleZone.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vtr
{

namespace
{
    // Beyond this a counter no longer holds a fraction; such counters take the general
    // read, which bounds them (as a streamed voice's do).
    constexpr double maxDirectCounter = 4503599627370496.0;
}

void VVoice::readAsStreamFrom (const SampleZone& z) noexcept
{
    const auto& zp = z.params;
    const auto frames = z.getBufferFrames();

    // The loader holds a zone whole in place of its stream only with its points inside
    // the sound and, for a loop, the start before the loop's end; anything else reads as
    // frames in memory.
    loopRun = nullptr;
    loopRunFrames = 0;
    readsAsStream = z.standsInForStream() && frames > 0 && frames <= (uint64_t) INT64_MAX && zp.startFrame < frames
                     && (! looping || (zp.loopEnd <= frames && zp.startFrame < zp.loopEnd));

    if (! readsAsStream)
        return;

    streamStartFrame = (int64_t) zp.startFrame;
    streamLoopStart = (int64_t) zp.loopStart;
    streamLoopEnd = (int64_t) zp.loopEnd;
    soundFrames = (int64_t) frames;
    streamedRead = true;
    streamCounter = 0.0;

    // A short loop's passes laid end to end: read through one window of many passes, the
    // reads near its edges (the slow ones) come a few times per run, not a few per pass.
    // Only a whole number of passes of this loop keeps the stream's frames in step.
    const auto runFrames = (int64_t) std::min<uint64_t> (z.getLoopRunFrames(), (uint64_t) INT64_MAX);
    const int64_t length = streamLoopEnd - streamLoopStart;
    const bool runFits = looping && z.getLoopRun() != nullptr && runFrames >= length && runFrames % length == 0;
    loopRun = runFits ? z.getLoopRun() : nullptr;
    loopRunFrames = runFits ? runFrames : 0;
}

int64_t VVoice::soundFrameOfStream (int64_t n) const noexcept
{
    // Before the stream's first frame: the silence a note starts from.
    if (n < 0)
        return -1;

    if (! looping)
        return n < soundFrames - streamStartFrame ? streamStartFrame + n : -1;

    const int64_t lead = streamLoopEnd - streamStartFrame;

    if (n < lead)
        return streamStartFrame + n;

    return streamLoopStart + (n - lead) % (streamLoopEnd - streamLoopStart);
}

VVoice::FrameWindow VVoice::heldStreamWindow() const noexcept
{
    FrameWindow w;

    if (zone == nullptr || ! (streamCounter < maxDirectCounter))
        return w;

    const auto* bytes = static_cast<const uint8_t*> (zone->holdsInt16() ? (const void*) zone->getInt16Buffer()
                                                                         : (const void*) zone->getFloatBuffer());
    const auto frameBytes = (int64_t) (zone->holdsInt16() ? sizeof (int16_t) : sizeof (float)) * zone->getNumChannels();

    if (bytes == nullptr)
        return w;

    // A sound that doesn't loop is one window from the start frame to its end (silence
    // beyond, through the general read).
    if (! looping)
    {
        w.frames = bytes + streamStartFrame * frameBytes;
        w.count = soundFrames - streamStartFrame;
        w.end = std::numeric_limits<double>::infinity();
        return w;
    }

    const int64_t lead = streamLoopEnd - streamStartFrame;
    const auto counter = (int64_t) streamCounter;

    if (counter < lead)
    {
        w.frames = bytes + streamStartFrame * frameBytes;
        w.count = lead;
        w.end = (double) lead;
        return w;
    }

    // The pass of the loop the counter is in, or the run of passes of a short loop.
    const int64_t span = loopRun != nullptr ? loopRunFrames : streamLoopEnd - streamLoopStart;
    w.frames = loopRun != nullptr ? loopRun : bytes + streamLoopStart * frameBytes;
    w.base = lead + (counter - lead) / span * span;
    w.count = span;
    w.end = (double) (w.base + span);
    return w;
}

} // namespace vtr
