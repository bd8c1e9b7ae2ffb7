// Allowed: the shell over the key map, the synchronization and the engine, by any spelling.
#include <vector>
#include "reader/keymap/key_map.h"
#include "../sync/outbox.h"
#include "shared/groupdb/group_database.h"
#include "platform/device.h"
