#include "engine/InstrumentGroup.h"

namespace vtr
{

InstrumentGroup::InstrumentGroup (VInstrument& owner, const std::string& groupName)
    : params (makeDefaultGroupParams()), instrument (owner), name (groupName)
{
}

InstrumentGroup::~InstrumentGroup()
{
    deleteZones();
}

void InstrumentGroup::deleteZones() {}

void InstrumentGroup::updateZoneCoefficients() {}

} // namespace vtr
