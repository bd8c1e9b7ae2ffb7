// The core is below the widgets.
#include "reader/ui/main_frame.h"
