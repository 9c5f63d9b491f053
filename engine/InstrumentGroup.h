#pragma once

#include "engine/GroupParams.h"

#include <string>

namespace vtr
{

class VInstrument;

/** A group of sample zones. Its GroupParams come first, so the record can be copied to
    and from files and saved state as one block. */
class InstrumentGroup
{
public:
    InstrumentGroup (VInstrument& owner, const std::string& name);
    ~InstrumentGroup();

    GroupParams params;

    const std::string& getName() const noexcept { return name; }
    void setName (const std::string& newName) { name = newName; }

    /** Deletes every zone (stopping every voice of the instrument first). */
    void deleteZones();

    /** Recomputes what the zones derive from the group and the instrument. */
    void updateZoneCoefficients();

    VInstrument& getInstrument() const noexcept { return instrument; }

private:
    VInstrument& instrument;
    std::string name;

    InstrumentGroup (const InstrumentGroup&) = delete;
    InstrumentGroup& operator= (const InstrumentGroup&) = delete;
};

} // namespace vtr
