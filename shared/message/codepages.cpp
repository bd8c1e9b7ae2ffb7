#include "shared/message/codepages.h"
