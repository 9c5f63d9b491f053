#include <pluginterfaces/fst/aeffectx.h>
#include "../../VstLayouts.h"
