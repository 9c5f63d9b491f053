#define VstSpeakerArrangement VstSpeakerArrangementFST  /* both replaced by platform/vst2/VstLayouts.h */
#define VstPinProperties VstPinPropertiesFST
#include <pluginterfaces/fst/aeffect.h>
