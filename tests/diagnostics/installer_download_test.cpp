// The installer download against a small local web server: a whole body, a missing file, a
// connection cut in the middle of the body, and bodies without an announced size.
#include "diagnostics/installer_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace talvesso {
namespace {

// Each content-provider call writes this many bytes, so the cut-off and chunked routes advance in
// 64 KiB steps.
constexpr size_t kChunk = 64 * 1024;

// Builds a fixed byte pattern that includes NUL bytes, so a misplaced or repeated chunk changes
// the file. Byte i is (i*131 + i/977) mod 256; for i=1000 that is 131001 mod 256, which is 185.
std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return body;
}

// Local HTTP server with one body on several routes. It binds a free loopback port and serves on
// its own thread. The constructor returns once the server runs, and the destructor stops and joins
// it. Builds without a route, such as 170, get 404.
class TInstallerSite {
 public:
  explicit TInstallerSite(std::string body) : Body_(std::move(body)) {
    Server_.Get("/p2p/server_setup171.zip",
                [this](const httplib::Request&, httplib::Response& res) {
                  res.set_content(Body_, "application/zip");
                });
    // Announces the whole size, sends part of it and drops the connection.
    Server_.Get("/p2p/server_setup172.zip",
                [this](const httplib::Request&, httplib::Response& res) {
                  res.set_content_provider(Body_.size(), "application/zip",
                                           [this](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Past a third of the body the provider returns
                                             // false, ending the response although the announced
                                             // length promised the full size.
                                             if (offset >= Body_.size() / 3) return false;
                                             sink.write(Body_.data() + offset, kChunk);
                                             return true;
                                           });
                });
    // No size announced (chunked), whole body.
    Server_.Get("/p2p/server_setup173.zip",
                [this](const httplib::Request&, httplib::Response& res) {
                  res.set_chunked_content_provider(
                      "application/zip", [this](size_t offset, httplib::DataSink& sink) {
                        // Past the end, done() closes the chunked stream normally, so the client
                        // sees a complete body.
                        if (offset >= Body_.size()) {
                          sink.done();
                          return true;
                        }
                        // The last piece is only what remains: 716803 bytes are ten full chunks,
                        // 655360 bytes, then 61443.
                        size_t n = std::min(kChunk, Body_.size() - offset);
                        sink.write(Body_.data() + offset, n);
                        return true;
                      });
                });
    // No size announced, cut before the last chunk.
    Server_.Get("/p2p/server_setup174.zip",
                [this](const httplib::Request&, httplib::Response& res) {
                  res.set_chunked_content_provider("application/zip",
                                                   [this](size_t offset, httplib::DataSink& sink) {
                                                     // Returning false without calling done() breaks off
                                                     // the chunked stream halfway, with no closing chunk.
                                                     if (offset >= Body_.size() / 2) return false;
                                                     sink.write(Body_.data() + offset, kChunk);
                                                     return true;
                                                   });
                });
    // Binding before the thread starts fixes the port, so BaseUrl is valid as soon as the
    // constructor returns.
    Port_ = Server_.bind_to_any_port("127.0.0.1");
    Thread_ = std::thread([this] { Server_.listen_after_bind(); });
    // Waiting for is_running ensures the server is serving before any test sends a request.
    test::WaitFor([this] { return Server_.is_running(); });
  }
  ~TInstallerSite() {
    Server_.stop();
    Thread_.join();
  }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(Port_) + "/p2p/"; }
  const std::string& Content() const { return Body_; }

 private:
  std::string Body_;
  httplib::Server Server_;
  int Port_ = 0;
  std::thread Thread_;
};

// Records every (received, total) pair in the order reported. Handler captures this, so the log
// must outlive the download call.
struct TProgressLog {
  std::vector<std::pair<int64_t, int64_t>> Reports;
  TDownloadProgressHandler Handler() {
    return [this](int64_t progress, int64_t total) { Reports.emplace_back(progress, total); };
  }
};

// Files of the program folder besides the installer (a leftover temporary file shows here).
std::vector<std::string> OtherFiles(const test::TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().filename() != "server_setup.exe") names.push_back(entry.path().filename().string());
  return names;
}

TEST(InstallerDownload, AddressAndTargetOfABuild) {
  EXPECT_EQ(InstallerUrl("http://127.0.0.1:8080/p2p/", 171),
            "http://127.0.0.1:8080/p2p/server_setup171.zip");
  // The archive name carries the build number, but the saved file is always server_setup.exe in
  // the program folder.
  EXPECT_EQ(InstallerPath("/opt/talvesso/"), "/opt/talvesso/server_setup.exe");
}

TEST(InstallerDownload, WholeBodyReplacesTheOldInstallerWithProgressToTheEnd) {
  // 3 MiB plus 17 bytes is not a whole number of 64 KiB chunks, so the last report must count a
  // partial piece.
  TInstallerSite site(Body(3 * 1024 * 1024 + 17));
  test::TTempDir dir;
  dir.WriteFile("server_setup.exe", "old installer");
  TProgressLog progress;

  TDownloadResult result = DownloadInstaller(site.BaseUrl(), dir.Folder(), 171, progress.Handler());

  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_EQ(result.HttpStatus, 200);
  EXPECT_TRUE(test::ReadWholeFile(dir.Path() / "server_setup.exe") == site.Content());
  // An empty listing shows that no temporary or partial file remains beside the replaced
  // installer.
  EXPECT_THAT(OtherFiles(dir), testing::IsEmpty());
  ASSERT_FALSE(progress.Reports.empty());
  const int64_t size = static_cast<int64_t>(site.Content().size());
  // The final report must be the full body against the announced length.
  EXPECT_EQ(progress.Reports.back(), std::make_pair(size, size));
  // The received count must never go down from one report to the next.
  for (size_t i = 1; i < progress.Reports.size(); ++i)
    EXPECT_LE(progress.Reports[i - 1].first, progress.Reports[i].first);
}

TEST(InstallerDownload, FailuresLeaveNoFileWhereTheInstallerStarts) {
  struct TCase {
    const char* Name;
    int Build;
  };
  // Build 170 has no route on the site, so the server answers 404.
  const TCase cases[] = {{"missing on the server (404)", 170},
                         {"connection cut mid-body", 172},
                         {"no size announced, cut mid-body", 174}};
  TInstallerSite site(Body(1024 * 1024));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempDir dir;
    TProgressLog progress;
    TDownloadResult result =
        DownloadInstaller(site.BaseUrl(), dir.Folder(), c.Build, progress.Handler());
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Error.empty());
    // Neither a new installer nor a partial one may appear under the final name.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "server_setup.exe"));
    EXPECT_THAT(OtherFiles(dir), testing::IsEmpty());
  }
}

TEST(InstallerDownload, FailedDownloadKeepsAnOlderInstallerUntouched) {
  TInstallerSite site(Body(1024 * 1024));
  test::TTempDir dir;
  dir.WriteFile("server_setup.exe", "old installer");

  // A null handler is accepted. The cut at a third of the body must leave the earlier file's bytes
  // as they were.
  EXPECT_FALSE(DownloadInstaller(site.BaseUrl(), dir.Folder(), 172, nullptr).Ok);

  EXPECT_EQ(test::ReadWholeFile(dir.Path() / "server_setup.exe"), "old installer");
}

TEST(InstallerDownload, BodyWithoutAnnouncedSizeReportsTotalZero) {
  TInstallerSite site(Body(700 * 1024 + 3));
  test::TTempDir dir;
  TProgressLog progress;

  TDownloadResult result = DownloadInstaller(site.BaseUrl(), dir.Folder(), 173, progress.Handler());

  ASSERT_TRUE(result.Ok) << result.Error;
  EXPECT_TRUE(test::ReadWholeFile(dir.Path() / "server_setup.exe") == site.Content());
  ASSERT_FALSE(progress.Reports.empty());
  // Chunked transfer carries no length, so every total is zero while the byte count still reaches
  // the full 716803.
  for (const auto& [bytes, total] : progress.Reports) EXPECT_EQ(total, 0);
  EXPECT_EQ(progress.Reports.back().first, static_cast<int64_t>(site.Content().size()));
}

TEST(InstallerDownload, NoServerFailsAndCancelStopsARunningDownload) {
  test::TTempDir dir;
  {
    // Nothing listens on the port of a server that has just gone.
    std::string base;
    { base = TInstallerSite(Body(10)).BaseUrl(); }
    EXPECT_FALSE(DownloadInstaller(base, dir.Folder(), 171, nullptr).Ok);
  }
  TInstallerSite site(Body(2 * 1024 * 1024));
  std::atomic<bool> cancel{false};
  // The handler sets the flag on the first report with data, and DownloadInstaller is given the
  // flag's address. The stopped download must fail and leave no installer and no temporary file.
  TDownloadResult result = DownloadInstaller(
      site.BaseUrl(), dir.Folder(), 171,
      [&cancel](int64_t progress, int64_t) {
        if (progress > 0) cancel = true;
      },
      &cancel);
  EXPECT_FALSE(result.Ok);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "server_setup.exe"));
  EXPECT_THAT(OtherFiles(dir), testing::IsEmpty());
}

}  // namespace
}  // namespace talvesso
