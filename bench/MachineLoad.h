#pragma once

// The machine is shared: every figure is printed with the load it was measured under.

#include <cstdio>

/** The one-minute load average of the machine, now (-1 where it can't be read). */
inline double machineLoad()
{
    double load = -1.0;

    if (auto* f = std::fopen ("/proc/loadavg", "r"))
    {
        if (std::fscanf (f, "%lf", &load) != 1)
            load = -1.0;

        std::fclose (f);
    }

    return load;
}
