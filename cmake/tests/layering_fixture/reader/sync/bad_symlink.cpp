// A header of its own folder that is a link to one of the widgets' is the widgets'.
#include "reader/sync/window.h"
