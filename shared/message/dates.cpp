#include "shared/message/dates.h"
