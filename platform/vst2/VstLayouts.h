// Records whose FST declarations differ from the layout of the original VST 2.4 interface,
// which the framework's VST2 code (and every VST2 host) relies on:
// - FST declares the speaker list as a flexible array, but the record holds eight speakers
//   inline; a host that sets a speaker arrangement would otherwise write past the copy.
// - FST leaves out the 48 reserved bytes at the end of the pin properties, into which the
//   framework writes the terminator of a full-length short label.
#pragma once
#undef VstSpeakerArrangement
#undef VstPinProperties

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

struct VstPinProperties
{
    char label[64];
    int flags;
    int arrangementType;
    char shortLabel[8];
    char future[48];
};
