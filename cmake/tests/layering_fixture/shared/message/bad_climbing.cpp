// A path that climbs out of its folder is still the header it names.
#include "../../reader/ui/main_frame.h"
