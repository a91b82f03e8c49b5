// What the folder update window shows, byte for byte what the member has always seen
// (including the misspelt "앍고").
#pragma once

#include <string_view>

#include "catalogue/update_phase.h"

namespace talvesso {

// What the window's status line (lblName2) and name line (lblName) show in a phase.
// `Keep` means the line keeps its text; "" clears it.
struct TUpdatePhaseTexts {
  static constexpr std::string_view Keep{};  // a null view, distinct from the empty text ""
  std::string_view Status;
  std::string_view Name;
  bool KeepsStatus() const { return Status.data() == nullptr; }
  bool KeepsName() const { return Name.data() == nullptr; }
};

constexpr TUpdatePhaseTexts UpdatePhaseTexts(TUpdatePhase phase) {
  switch (phase) {
    case TUpdatePhase::Shown:
      return {"잠시 기다려 주시기 바랍니다.", "업데이트 준비중입니다."};
    case TUpdatePhase::WalkBegins:
      return {"폴더를 앍고 있습니다. (파일정보 추출)", TUpdatePhaseTexts::Keep};
    case TUpdatePhase::EnteringFolder:  // the name line gets the folder's own name
      return {TUpdatePhaseTexts::Keep, TUpdatePhaseTexts::Keep};
    case TUpdatePhase::WalkDone:
      return {"잠시 대기해 주시기 바랍니다.", "사용자의 데이터베이스(DB)에 저장하고 있습니다."};
    case TUpdatePhase::UploadBegins:
      return {"추출된 정보를 서버로 전송중입니다.", ""};
    case TUpdatePhase::Uploading:
      return {TUpdatePhaseTexts::Keep, ""};
    case TUpdatePhase::TransferFinished:
      return {"서버의 처리결과를 기다리고 있습니다.", ""};
  }
  return {TUpdatePhaseTexts::Keep, TUpdatePhaseTexts::Keep};
}

// The progress window.
inline constexpr std::string_view kUpdateWindowCaption = "폴더 업데이트";
inline constexpr std::string_view kUpdateStopButton = "중 지";

}  // namespace talvesso
