#include "tools/PluginHost.h"

#include <gtest/gtest.h>
