#include "engine/EngineTables.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // The tables are built by the first instrument; tests of the lookups may run before one exists.
    vtr::buildEngineTables();

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
