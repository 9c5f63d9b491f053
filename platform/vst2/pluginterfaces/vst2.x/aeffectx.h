#include <pluginterfaces/fst/aeffectx.h>
#include "../../VstSpeakerArrangement.h"
