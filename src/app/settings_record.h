// The settings record as the front-ends read it, without the store's functions.
#pragma once

#include "store/server_config.h"
