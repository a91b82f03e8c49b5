// How a transfer's state looks in the transfer list: its text and its row colour.
#pragma once

#include <cstdint>

#include "fileserver/transfer_record.h"

namespace talvesso {

// The state column's text (UTF-8); empty for a value that is no state.
const char* TransferStateText(TTransferState state);
// The row background, 0xRRGGBB; white for states without a colour of their own.
uint32_t TransferStateColour(TTransferState state);

}  // namespace talvesso
