// What the settings editor and the folder registry say, byte for byte, in one place. The
// dialogs show the same words, so a refusal reads the same at the window, the command line
// and the local page.
#pragma once

namespace talvesso::edit_text {

// Settings.
inline constexpr const char* kNameRequired = "서버명은 반드시 입력해야 합니다!";
inline constexpr const char* kPortAutoSetPrefix = "포트번호가 ";
inline constexpr const char* kPortAutoSetSuffix = "번으로 자동설정 되었습니다";
// Shown when the system gave no reason of its own for a port that cannot be bound.
inline constexpr const char* kPortUnusable = "포트를 사용할 수 없습니다.";
// Texts the window's boxes cannot produce, but a typed command line can.
inline constexpr const char* kPortNotNumber = "포트번호는 0에서 65535 사이의 숫자여야 합니다.";
inline constexpr const char* kMaxConnRange = "동시접속 허용인원은 1명에서 50명까지입니다.";
inline constexpr const char* kPopupCloseRange = "팝업 자동종료 시간은 2초에서 5초까지입니다.";
inline constexpr const char* kSwitchValue = "켜기는 1, 끄기는 0으로 입력해 주시기 바랍니다.";
inline constexpr const char* kUploadLimitRange =
    "업로드 제한은 0(제한없음)에서 4194303 사이의 숫자(kB/s)여야 합니다.";
inline constexpr const char* kWebPortRange = "웹 포트는 0에서 65535 사이의 숫자여야 합니다.";
inline constexpr const char* kUnknownSetting = "알 수 없는 설정입니다: ";  // then the key
inline constexpr const char* kBadCharacters = "사용할 수 없는 문자가 들어 있습니다.";
inline constexpr const char* kRegistryUnwritable = "설정을 저장하지 못했습니다.";

// Shared folders.
inline constexpr const char* kFolderExists = "이미 존재하는 공유폴더입니다!";
inline constexpr const char* kAppliedLater = "서버를 재시작하거나 폴더 업데이트를 한후 적용됩니다!";
inline constexpr const char* kFolderRequired = "공유폴더를 지정해 주시기 바랍니다!";
inline constexpr const char* kShareNameRequired = "공유폴더 이름을 입력해 주시기 바랍니다!";
inline constexpr const char* kUnusableFolder = "사용할 수 없는 폴더입니다.";
inline constexpr const char* kFolderNotFound = "등록되지 않은 공유폴더입니다.";
inline constexpr const char* kFolderNameAmbiguous =
    "같은 이름의 공유폴더가 여러 개 있습니다. 경로로 지정해 주시기 바랍니다.";

}  // namespace talvesso::edit_text
