// Not by a relative path either.
#include "../usenet/nntp_client.h"
