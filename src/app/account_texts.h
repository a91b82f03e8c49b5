// The notices of the login, the logout and the start-up, as the member reads them.
#pragma once

namespace talvesso {

// Login and logout
inline constexpr const char* kNoticeLogin = "로그인";
inline constexpr const char* kLoggedIn = "로그인 되었습니다.";
inline constexpr const char* kNoConnection = "서버접속이 원할하지 못합니다!";
inline constexpr const char* kCheckIdPassword = "아이디 또는 패스워드를 확인해 주십시요!";
inline constexpr const char* kServerRunning = "현재 서버가 동작중입니다!";
inline constexpr const char* kStopFirst = "중지후 시도해 주십시요!";
inline constexpr const char* kLoggedOut = "로그아웃 되었습니다.";

// Start-up
inline constexpr const char* kAutoLoginDone = "자동 로그인 되었습니다!";
// An installed program announces a newer build: the prefix, the build number, the suffix;
// then the second line.
inline constexpr const char* kNewerBuildPrefix = "새로운 버전(Build No. ";
inline constexpr const char* kNewerBuildSuffix = ")이 나왔습니다.";
inline constexpr const char* kUpdateByPackageManager = "패키지 관리자로 업데이트해 주십시요.";
inline constexpr const char* kAutoLoginFailed = "자동 로그인에 실패 하였습니다.";
inline constexpr const char* kCheckStoredLogin = "ID와 패스워드를 확인해주십시요!";

}  // namespace talvesso
