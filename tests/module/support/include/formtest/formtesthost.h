#pragma once
// The form tests stand on the one stand-in host (tools/gallery/standin), under their old name.

#include "standin/standinhost.h"

using FormTestHost = StandInHost;
