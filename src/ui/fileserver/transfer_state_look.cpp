/*
 * Maps each transfer state to the text of the state column and to a row colour, given as 0xRRGGBB
 * without alpha.
 */
#include "ui/fileserver/transfer_state_look.h"

namespace talvesso {

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

const char* TransferStateText(TTransferState state) {
  switch (state) {
    case TTransferState::Waiting:
      return "대 기";
    case TTransferState::NoFile:
      return "파일없음";
    case TTransferState::BadOffset:
      return "위치오류";
    case TTransferState::Sending:
      return "전송중";
    case TTransferState::Cancelled:
      return "전송취소";
    case TTransferState::Error:
      return "전송에러";
    case TTransferState::Duplicate:
      return "중복파일";
    case TTransferState::NoPoints:
      return "포인트부족";
    case TTransferState::TooMany:
      return "연결초과";
    case TTransferState::Complete:
      return "전송완료";
  }
  // Reached only for a value outside the enum's named states.
  return "";
}

uint32_t TransferStateColour(TTransferState state) {
  // Only sending, cancelled and complete rows are tinted; every other state stays white.
  switch (state) {
    case TTransferState::Sending:
      return 0xFFE9BA;
    case TTransferState::Cancelled:
      return 0xDDDDDD;
    case TTransferState::Complete:
      return 0xEFEFEF;
    default:
      return kWhite;
  }
}

}  // namespace talvesso
