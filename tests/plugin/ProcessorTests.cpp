#include "plugin/CVTR.h"

#include <gtest/gtest.h>
