// The lowest layer uses nothing above it.
#include "shared/store/record_file.h"
