// Inside shared/: the engine knows nothing of the group database.
#include "shared/groupdb/group_database.h"
