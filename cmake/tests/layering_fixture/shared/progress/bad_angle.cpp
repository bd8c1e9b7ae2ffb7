// Angle brackets and spaces after the hash change nothing.
#  include <reader/sync/outbox.h>
