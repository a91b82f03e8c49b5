// The page's server over the fake agent, for the browser test and the screenshots. Prints
// "port N" and "link URL", then takes commands on stdin, one a line:
//   link                                   a new one-time link ("link URL")
//   transfer ID STATE PEER SIZE SENT RATE FILE  a transfer appears or moves on
//   demo                                   a few transfers and a sharing status for pictures
//   quit
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <future>
#include <iostream>
#include <sstream>
#include <thread>

#include "agent/web/web_server.h"
#include "web/fake_agent_control.h"

using namespace talvesso;

int main(int argc, char** argv) {
  TWebServerOptions options;
  options.Port = 0;
  options.Folder = std::filesystem::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port") options.Port = std::stoi(argv[i + 1]);
    if (flag == "--folder") options.Folder = argv[i + 1];
  }
  asio::io_context loop;
  auto work = asio::make_work_guard(loop);
  TFakeAgentControl control(&loop);
  TWebServer server(loop, control, options);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::thread thread([&] { loop.run(); });
  auto onLoop = [&](auto f) {
    std::packaged_task<std::string()> task(f);
    auto result = task.get_future();
    asio::post(loop, [&] { task(); });
    return result.get();
  };
  std::cout << "port " << server.Port() << "\n"
            << "link " << onLoop([&] { return server.MintOneTimeLink(); }) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "quit") break;
    if (command == "link") {
      std::cout << "link " << onLoop([&] { return server.MintOneTimeLink(); }) << std::endl;
    } else if (command == "transfer") {
      TControlTransfer t;
      in >> t.Id >> t.State >> t.Peer >> t.Size >> t.Sent >> t.RateBytesPerSecond;
      std::getline(in >> std::ws, t.File);
      control.PutTransfer(t);
      std::cout << "ok" << std::endl;
    } else if (command == "demo") {
      TControlStatus s = control.Status();
      s.Sharing = true;
      s.ShareSeconds = 2 * 3600 + 17 * 60;
      s.BytesToday = 7'816'540'160;
      s.RateBytesPerSecond = 6'920'000;
      s.Points = 48'250;
      s.LastError = "";
      control.SetStatus(s);
      control.PutTransfer({101, 10, "별빛여행", "/srv/share/music/2024 콘서트 실황/01. 오프닝.flac", 734'003'200, 734'003'200, 0});
      control.PutTransfer({102, 8, "kimjh77", "/srv/share/movies/다큐멘터리/바다의 시간 1부.mkv", 2'147'483'648, 0, 0});
      control.PutTransfer({103, 3, "moonlight", "/srv/share/movies/한국 영화/봄날의 기억 (2019) 1080p.mkv", 4'404'019'200, 1'288'490'188, 3'910'000});
      control.PutTransfer({104, 3, "peer01", "/srv/share/movies/여행 기록/제주 올레길 7코스.mp4", 1'610'612'736, 402'653'184, 3'010'000});
      std::cout << "ok" << std::endl;
    }
  }
  asio::post(loop, [&] { server.Stop(); work.reset(); });
  thread.join();
  return 0;
}
