// The key map is below the shell.
#include "reader/shell/resources.h"
