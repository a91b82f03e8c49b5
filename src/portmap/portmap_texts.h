// What the member reads about the router, under the refusal of an unreachable port.
#pragma once

#include <string>

#include "portmap/port_map_result.h"

namespace talvesso::portmap_text {

inline constexpr const char* kNoRouter =
    "공유기가 응답하지 않았습니다. 공유기의 UPnP 설정을 켜시거나 포트를 직접 열어주세요";
// Followed by the router's error.
inline constexpr const char* kRefusedPrefix = "공유기가 포트 열기를 거부했습니다: ";
// Followed by the other computer (or what the router said).
inline constexpr const char* kConflictPrefix =
    "공유기에서 이 포트는 이미 다른 컴퓨터에 열려 있습니다. 다른 포트를 사용해주세요: ";
inline constexpr const char* kStillUnreachable =
    "공유기는 포트를 열었지만 외부에서 접속할 수 없습니다. 이 컴퓨터의 방화벽 또는 다른 "
    "공유기를 확인해주세요";

}  // namespace talvesso::portmap_text

namespace talvesso {

// The second line under the "unreachable" refusal, from what asking the router came to.
std::string UnreachableReason(const TPortMapResult& result);

}  // namespace talvesso
