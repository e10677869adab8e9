// A store file that reaches up into the application: the layer check must refuse it.
#include "store/ItemStore.h"
#include "app/CVkWorkWnd.h"
