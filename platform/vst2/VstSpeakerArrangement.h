// FST declares the speaker list as a flexible array, but the framework's VST2 code sizes
// the record for eight speakers held inline (the layout of the original interface). Give
// it that layout, or a host that sets a speaker arrangement writes past the allocation.
#pragma once
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};
