/*
 * Wraps the backend's endpoints as calls. Each TServiceApi method builds a URL from BaseUrl_,
 * sends it through ServicePost or ServiceGet, and passes the answer text to a free Read*Answer
 * function that turns markers and lines into a value. Member text is converted to the Korean code
 * page and percent-encoded; text the code page cannot hold is never sent, and the method returns
 * its failure value without a request. Only SetDownStart and SetCost point their request's Cancel
 * at Abandoned_, so AbandonCalls affects only those two.
 */
#include "webclient/service_api.h"

#include "common/cp949.h"
#include "webclient/service_answer.h"

namespace talvesso {

namespace {

// A member's text (UTF-8) as a query value: its Korean-code-page bytes, percent-encoded.
// nullopt when the code page cannot hold it (sending a look-alike could name another member).
std::optional<std::string> MemberQueryValue(const std::string& utf8) {
  auto cp949 = Utf8ToCp949(utf8);
  if (!cp949) return std::nullopt;
  return PercentEncode(*cp949);
}

std::string Number(int64_t value) { return std::to_string(value); }

TServiceRequest RequestTo(std::string url) {
  TServiceRequest request;
  request.Url = std::move(url);
  return request;
}

}  // namespace

// Each byte becomes at most three characters, hence the reserve. Bytes are read as unsigned, so
// 0xB0 indexes kHex with 11 and 0 and becomes "%B0" instead of using a negative index.
std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

int32_t ReadServerVersionAnswer(std::string_view answer) {
  if (!HasMarker(answer, kMarkerOk)) return 0;
  auto lines = SplitAnswerLines(answer);
  // The second line carries the version; a missing OK marker or a single line gives 0.
  return lines.size() >= 2 ? LenientInt(lines[1]) : 0;
}

TLoginAnswer ReadLoginAnswer(std::string_view answer) {
  TLoginAnswer result;
  // Empty separates a failed exchange (no answer at all) from a refusal.
  result.Empty = answer.empty();
  result.Ok = HasMarker(answer, kMarkerOk);
  if (!result.Ok) return result;
  auto lines = SplitAnswerLines(answer);
  if (lines.size() >= 2) result.UserPNo = LenientInt(lines[1]);
  if (lines.size() >= 3) result.UserPoint = LenientInt(lines[2]);
  return result;
}

int32_t ReadPointsAnswer(std::string_view answer) {
  // An empty answer gives -1, as a failed exchange does. OK is checked first, so an answer holding
  // both markers counts as OK.
  if (answer.empty()) return -1;
  if (HasMarker(answer, kMarkerOk)) {
    auto lines = SplitAnswerLines(answer);
    return lines.size() >= 2 ? LenientInt(lines[1]) : -1;
  }
  if (HasMarker(answer, kMarkerNotExists)) return -2;
  return -1;
}

TCostValues ReadCostAnswer(std::string_view answer) {
  TCostValues values;
  // The defaults stay for each line that is missing or not a whole number above 0. For example,
  // lines OK, "0", "3" give 16 and 3.
  if (answer.empty() || !HasMarker(answer, kMarkerOk)) return values;
  auto lines = SplitAnswerLines(answer);
  if (lines.size() >= 2)
    if (auto first = StrictPositiveInt(lines[1])) values.CostValue1 = *first;
  if (lines.size() >= 3)
    if (auto second = StrictPositiveInt(lines[2])) values.CostValue2 = *second;
  return values;
}

int ReadDownStartAnswer(std::string_view answer) {
  // OK wins over NOT_MONEY when both appear; an empty answer falls through to 300.
  if (HasMarker(answer, kMarkerOk)) return 100;
  if (HasMarker(answer, kMarkerNotMoney)) return 200;
  return 300;
}

int ReadCostReportAnswer(std::string_view answer) { return HasMarker(answer, kMarkerOk) ? 0 : -1; }

int32_t TServiceApi::QueryServerVersion() {
  return ReadServerVersionAnswer(ServicePost(RequestTo(BaseUrl_ + "get_server_ver.php")));
}

TLoginAnswer TServiceApi::LogIn(const std::string& id, const std::string& password) {
  TLoginAnswer result;
  auto idValue = MemberQueryValue(id);
  auto passwordValue = MemberQueryValue(password);
  if (!idValue || !passwordValue) {
    // No such member can exist: answered like a wrong ID or password, without asking.
    result.Empty = false;
    return result;
  }
  return ReadLoginAnswer(ServicePost(
      RequestTo(BaseUrl_ + "login_user.php?user_id=" + *idValue + "&user_pass=" + *passwordValue)));
}

int32_t TServiceApi::QueryPoints(const std::string& userId) {
  auto idValue = MemberQueryValue(userId);
  // A user ID the code page cannot hold gives -1 without a request, the same value as a failed
  // exchange.
  if (!idValue) return -1;
  return ReadPointsAnswer(ServicePost(RequestTo(BaseUrl_ + "get_point.php?user_id=" + *idValue)));
}

void TServiceApi::SetServerStatusOn(int32_t userPNo, int32_t port, const std::string& serverName) {
  TServiceRequest request =
      RequestTo(BaseUrl_ + "set_server_status.php?user_pno=" + Number(userPNo) +
                "&port=" + Number(port) + "&status=1");
  request.FieldNames = {"server_name"};
  // A display name only: a character the code page lacks becomes "?" rather than no report.
  request.FieldValues = {Utf8ToCp949Lossy(serverName)};
  ServicePost(request);
}

void TServiceApi::SetServerStatusOff(int32_t userPNo, int32_t port) {
  // A GET has no body and no Cancel, so AbandonCalls cannot cut this report short.
  ServiceGet(BaseUrl_ + "set_server_status.php?user_pno=" + Number(userPNo) +
             "&port=" + Number(port) + "&status=0");
}

void TServiceApi::SendWatchdog(int32_t userPNo, int32_t lastServerBps) {
  ServicePost(RequestTo(BaseUrl_ + "set_server_watchdog.php?user_pno=" + Number(userPNo) +
                        "&server_bps=" + Number(lastServerBps) + "&status=1"));
}

void TServiceApi::QueryCost(const std::function<void(const TCostValues&)>& store) {
  store(TCostValues{});
  store(ReadCostAnswer(ServicePost(RequestTo(BaseUrl_ + "get_cost.php"))));
}

int TServiceApi::SetDownStart(int32_t filePNo, const std::string& serverIdUtf8,
                              const std::string& peerUserIdRaw, const std::string& transferUidRaw,
                              bool resumed) {
  auto serverId = MemberQueryValue(serverIdUtf8);
  // A server ID the code page cannot hold gives 300, like any other failure, and nothing is sent.
  // The peer's values are percent-encoded as the raw bytes received, with no conversion.
  if (!serverId) return 300;
  std::string url = BaseUrl_ + "set_down_start.php?server_mode=ON&file_pno=" + Number(filePNo) +
                    "&server_id=" + *serverId + "&user_id=" + PercentEncode(peerUserIdRaw) +
                    "&uid=" + PercentEncode(transferUidRaw);
  // Only a resumed transfer carries the extra PacketCnt parameter.
  if (resumed) url += "&PacketCnt=-1";
  TServiceRequest request = RequestTo(url);
  // The exchange reads Abandoned_ through this pointer while it runs, so AbandonCalls from another
  // thread ends it; this object must outlive the call.
  request.Cancel = &Abandoned_;
  return ReadDownStartAnswer(ServicePost(request));
}

int TServiceApi::SetCost(const std::string& serverIdUtf8, const std::string& peerUserIdRaw,
                         int32_t packetCount, int32_t serverBps, int32_t filePNo,
                         const std::string& transferUidRaw) {
  // The values go in the multipart body rather than the URL, so the server ID is converted to the
  // code page but not percent-encoded, and an unconvertible ID gives -1 without a request.
  auto serverId = Utf8ToCp949(serverIdUtf8);
  if (!serverId) return -1;
  TServiceRequest request = RequestTo(BaseUrl_ + "set_cost.php");
  request.FieldNames = {"server_id", "user_id", "packet_cnt", "server_bps", "file_pno", "uid"};
  request.FieldValues = {*serverId,         peerUserIdRaw,   Number(packetCount),
                         Number(serverBps), Number(filePNo), transferUidRaw};
  request.Cancel = &Abandoned_;
  return ReadCostReportAnswer(ServicePost(request));
}

bool TServiceApi::UploadCatalogue(TSharedHttpClient& client, int32_t userPNo,
                                  const std::string& catalogueFile) {
  TServiceRequest request =
      RequestTo(BaseUrl_ + "save_share_files.php?user_pno=" + Number(userPNo));
  request.File1 = catalogueFile;
  // The request runs on the caller's shared client, so that client's cookies, progress callbacks
  // and Cancel apply here, and Abandoned_ plays no part.
  return HasMarker(client.ServicePostTracked(request), kMarkerOk);
}

}  // namespace talvesso
