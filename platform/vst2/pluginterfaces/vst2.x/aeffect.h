#pragma once
#define VstSpeakerArrangement VstSpeakerArrangementFST  /* both replaced by platform/vst2/VstLayouts.h */
#define VstPinProperties VstPinPropertiesFST
#include "../../FstPlaceholders.h"  /* sets FST's placeholder numbers aside ... */
#include <pluginterfaces/fst/aeffect.h>
#include "../../FstPlaceholders.h"  /* ... and frees their names */
#include "../../VstNumbers.h"
