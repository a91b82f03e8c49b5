// What the folder update command asks and tells the member, byte for byte.
#pragma once

#include <string_view>

#include "catalogue/update_result.h"

namespace talvesso {

// A second update while one runs (title kNoticeWarning).
inline constexpr std::string_view kUpdateRunningLine1 = "폴더 업데이트 쓰레드가 이미 동작중입니다.";
inline constexpr std::string_view kUpdateRunningLine2 =
    "이중으로 동작될수 없으므로 대기해 주십시요!";

// Outcomes (success under kNoticeInfo, the others under kNoticeError).
inline constexpr std::string_view kUpdateSucceeded = "서버에 성공적으로 적용되었습니다.";
inline constexpr std::string_view kUpdateStopped = "사용자에 의해 중단되었습니다.";
inline constexpr std::string_view kUpdateFailed = "서버 적용에 실패했습니다!";

// The update button's questions ("\r\n" are line breaks of the message box).
inline constexpr std::string_view kAskUpdateWhileSending =
    "데이터 전송중인 파일이 있습니다.\r\n중지하시고 업데이트 하시겠습니까?\r\n\r\n"
    "파일의 수에 따라 10초 ~ 5분이상 소요될수 있습니다.";
inline constexpr std::string_view kAskUpdateFolders =
    "공유폴더의 정보를 업데이트 하시겠습니까?\r\n\r\n"
    "파일의 수에 따라 10초 ~ 5분이상 소요될수 있습니다.";

// The notice line for a result other than Accepted (stopped, or else failed).
constexpr std::string_view UpdateFailureText(TUpdateResult result) {
  return result == TUpdateResult::StoppedByUser ? kUpdateStopped : kUpdateFailed;
}

}  // namespace talvesso
