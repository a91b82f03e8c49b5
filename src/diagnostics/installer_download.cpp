/*
 * Downloads a URL with libcurl into a uniquely named temporary file beside the target, then checks
 * for a transfer error, the HTTP status and the announced length. Only after those checks does it
 * flush, close and rename the file over the target. libcurl drives the two callbacks: the body
 * goes to the file through TTransfer, and progress goes to the observer, which is also where the
 * cancel flag is polled. On any failure the temporary file is removed and Error says why.
 * DownloadInstaller builds the installer's URL and path and uses the default limits.
 */
#include "diagnostics/installer_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "diagnostics/diagnostics_texts.h"
#include "platform/files.h"

namespace talvesso {

namespace {

// curl_global_init must run before any easy handle exists; call_once runs it exactly once even
// when the first downloads start on several threads at the same time.
void EnsureCurlReady() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct TFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// The body's bytes on their way to the temporary file, and the reports to the observer.
struct TTransfer {
  FILE* File = nullptr;
  int64_t Written = 0;
  bool WriteFailed = false;
  const TDownloadProgressHandler* OnProgress = nullptr;
  const std::atomic<bool>* Cancel = nullptr;
  // Starting at -1 makes the first report, even (0, 0), differ from the last one, so it always
  // reaches the observer.
  int64_t LastProgress = -1;
  int64_t LastTotal = -1;
};

// libcurl hands over size * count bytes per call. Returning any other count makes it end the
// transfer with a write error, and WriteFailed marks that the disk, not the network, was at fault.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  if (std::fwrite(data, 1, bytes, transfer->File) != bytes) {
    transfer->WriteFailed = true;
    return 0;  // makes libcurl stop with a write error
  }
  transfer->Written += static_cast<int64_t>(bytes);
  return bytes;
}

// These are libcurl's transfer-info arguments (download total, download now, then the upload
// figures, which are ignored). libcurl calls this often even when nothing has moved, so only
// changed figures are forwarded. Returning nonzero aborts the transfer.
int ReportProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<TTransfer*>(user);
  if (transfer->Cancel && transfer->Cancel->load()) return 1;  // aborts the transfer
  if (now != transfer->LastProgress || total != transfer->LastTotal) {
    transfer->LastProgress = now;
    transfer->LastTotal = total;
    if (*transfer->OnProgress) (*transfer->OnProgress)(now, total);
  }
  return 0;
}

// A unique temporary file beside `targetPath`, open for writing.
FILE* CreateTemporary(const std::string& targetPath, std::string* tempPath) {
  // The suffix is appended to the target path, so the temporary file sits in the target's folder
  // and the final rename stays within that folder.
  return platform::CreateUniqueFile(targetPath + ".part-", tempPath);
}

}  // namespace

// Plain concatenation with no separator added. For example, build 1234 gives baseUrl + prefix +
// "1234" + suffix.
std::string InstallerUrl(const std::string& baseUrl, int build) {
  return baseUrl + diag_text::kInstallerPrefix + std::to_string(build) +
         diag_text::kInstallerSuffix;
}

// Expects programFolder to end with a separator, as ResolveProgramFolder's result does.
std::string InstallerPath(const std::string& programFolder) {
  return programFolder + diag_text::kInstallerFile;
}

TDownloadResult DownloadToFile(const std::string& url, const std::string& targetPath,
                               const TDownloadProgressHandler& onProgress,
                               const std::atomic<bool>* cancel, const TDownloadLimits& limits) {
  TDownloadResult result;
  EnsureCurlReady();
  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.Error = "libcurl could not be initialised";
    return result;
  }
  std::string tempPath;
  // Whatever happens below, the temporary file does not outlive this call (it is closed
  // before it is removed: the guard is declared first, so it goes last).
  struct TRemoveTemp {
    // This is a reference, so the guard sees the name CreateTemporary writes into tempPath after
    // the guard is built.
    const std::string& Path;
    bool Keep = false;
    ~TRemoveTemp() {
      if (!Keep && !Path.empty()) std::remove(Path.c_str());
    }
  } removeTemp{tempPath};
  std::unique_ptr<FILE, TFileCloser> file(CreateTemporary(targetPath, &tempPath));
  if (!file) {
    result.Error = "cannot create a temporary file beside " + targetPath;
    return result;
  }

  TTransfer transfer;
  transfer.File = file.get();
  transfer.OnProgress = &onProgress;
  transfer.Cancel = cancel;
  // libcurl writes its detailed message here, and it is preferred over the generic text for the
  // code; the buffer must stay alive until curl_easy_perform returns.
  char errorBuffer[CURL_ERROR_SIZE] = {};

  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // Both the first request and every redirect are limited to http and https.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // This keeps libcurl from using signals for its timeouts, which a process with several threads
  // needs.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.Connect.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The transfer ends when it stays below 1 byte per second for Stall's count divided by 1000. For
  // example, 15000 gives 15 s, and 500 gives 0, which is raised to 1.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<int64_t>(1, limits.Stall.count() / 1000)));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Without this, libcurl never calls ReportProgress, and the observer and cancel flag would go
  // unused.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

  const CURLcode code = curl_easy_perform(handle);
  // The status is read even after a failure; it stays 0 when no response arrived.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.HttpStatus);
  curl_off_t announced = -1;
  // libcurl leaves -1 when the server announced no length, and the length check below is then
  // skipped.
  curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

  if (code != CURLE_OK) {
    result.Error = transfer.WriteFailed
                       ? "cannot write " + tempPath
                       : std::string(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    return result;
  }
  // The status checked is that of the last response, after any redirects.
  if (result.HttpStatus < 200 || result.HttpStatus > 299) {
    result.Error = "HTTP status " + std::to_string(result.HttpStatus);
    return result;
  }
  // Catches a body that ended early without libcurl reporting an error.
  if (announced >= 0 && announced != transfer.Written) {
    result.Error = "body incomplete: " + std::to_string(transfer.Written) + " of " +
                   std::to_string(announced) + " bytes";
    return result;
  }
  // The bytes must reach the disk before the rename, so that the target never names a partly
  // written installer.
  if (!platform::FlushToDisk(file.get())) {
    result.Error = "cannot write " + tempPath;
    return result;
  }
  // release() keeps the closer from closing the file a second time. A failing fclose means
  // buffered bytes were not written.
  if (std::fclose(file.release()) != 0) {
    result.Error = "cannot write " + tempPath;
    return result;
  }
  std::error_code error;
  // A failed rename leaves the old target in place, and the guard removes the temporary file.
  std::filesystem::rename(tempPath, targetPath, error);
  if (error) {
    result.Error = "cannot replace " + targetPath + ": " + error.message();
    return result;
  }
  // After the rename nothing is left under tempPath, so the guard skips removing it.
  removeTemp.Keep = true;
  result.Ok = true;
  return result;
}

TDownloadResult DownloadInstaller(const std::string& baseUrl, const std::string& programFolder,
                                  int build, const TDownloadProgressHandler& onProgress,
                                  const std::atomic<bool>* cancel) {
  return DownloadToFile(InstallerUrl(baseUrl, build), InstallerPath(programFolder), onProgress,
                        cancel);
}

}  // namespace talvesso
