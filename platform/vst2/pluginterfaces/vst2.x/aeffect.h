#define VstSpeakerArrangement VstSpeakerArrangementFlexible  /* replaced in aeffectx.h */
#include <pluginterfaces/fst/aeffect.h>
