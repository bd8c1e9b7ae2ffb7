// No plug-in knows another.
#include "plugins/feed/opml.h"
