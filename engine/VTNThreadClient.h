#pragma once

namespace vtr
{

/** Something the streaming thread services on each of its passes. */
class VTNThreadClient
{
public:
    virtual ~VTNThreadClient() = default;
    virtual void serviceStreams() = 0;
};

} // namespace vtr
