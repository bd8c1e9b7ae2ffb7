// The home screen's core knows nothing of its item.
#include "today/item/today_item.h"
