// The shared-folder record and list as the front-ends show them, without the store's functions.
#pragma once

#include "store/share_folder.h"
