// Allowed: a plug-in over the shared code and the reader's artwork.
#include "shared/message/mime.h"
#include "reader/ui/assets/finger.h"
