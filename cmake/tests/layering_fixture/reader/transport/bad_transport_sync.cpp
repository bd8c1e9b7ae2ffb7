// Inside the reader's core: the transport host is below the synchronization.
#include "reader/sync/outbox.h"
