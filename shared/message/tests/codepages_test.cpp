#include "shared/message/codepages.h"

#include <gtest/gtest.h>
