// A transport's core knows nothing of its dialogs, named beside it.
#include "dialogs/feed_wizard.h"
