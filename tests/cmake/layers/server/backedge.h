// Reaches a header of the platform side.
#include "thing.h"
