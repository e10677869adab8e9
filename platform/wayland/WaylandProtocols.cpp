// The generated interface tables of the idle protocols. Each header comes first so that the
// tables it declares keep their external C linkage when the code is compiled as C++.

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include "ext-idle-notify-v1-protocol.c"
#include "idle-protocol.c"
