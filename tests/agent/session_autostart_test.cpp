// The command line stored for the start with the member's Windows session: Windows must read
// back exactly the agent's path and folder, whatever characters they hold.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include <string>
#include <vector>

#include "agent/session_autostart.h"

namespace talvesso {
namespace {

struct TQuoteCase {
  const char* Argument;
  const char* Quoted;
};

// Each argument is wrapped in double quotes, and a quote inside it becomes \". Backslashes are
// doubled only when they come right before a quote, whether embedded or the closing one, so a\\b
// is left as it is. For example, in a\"b the single backslash before the quote turns into two,
// then \" follows, giving "a\\\"b". The non-ASCII bytes pass through unchanged.
const TQuoteCase kQuoteCases[] = {
    {"plain", R"("plain")"},
    {"", R"("")"},
    {R"(C:\Program Files\Talvesso\talvesso-agent.exe)",
     R"("C:\Program Files\Talvesso\talvesso-agent.exe")"},
    // A trailing backslash would otherwise escape the closing quote and swallow what follows.
    {R"(C:\Talvesso\)", R"("C:\Talvesso\\")"},
    {R"(C:\)", R"("C:\\")"},
    {R"(a"b)", R"("a\"b")"},
    {R"(a\"b)", R"("a\\\"b")"},
    {R"(a\\b)", R"("a\\b")"},
    {"D:\\\xED\x95\x9C\xEA\xB8\x80 \xED\x8F\xB4\xEB\x8D\x94",
     "\"D:\\\xED\x95\x9C\xEA\xB8\x80 \xED\x8F\xB4\xEB\x8D\x94\""},
};

TEST(SessionAutostart, QuotesOneArgumentForWindows) {
  for (const TQuoteCase& c : kQuoteCases) {
    EXPECT_EQ(QuoteWindowsArgument(c.Argument), c.Quoted) << c.Argument;
  }
}

TEST(SessionAutostart, CommandLineStartsTheIconWithTheFolder) {
  struct TCase {
    const char* Folder;
    const char* Expected;
  } cases[] = {
      {R"(C:\Users\me\Talvesso\)",
       R"("C:\Program Files\Talvesso\talvesso-agent.exe" --tray --folder "C:\Users\me\Talvesso")"},
      {R"(C:\Users\me\Talvesso/)",
       R"("C:\Program Files\Talvesso\talvesso-agent.exe" --tray --folder "C:\Users\me\Talvesso")"},
      {R"(C:\Users\me\Talvesso)",
       R"("C:\Program Files\Talvesso\talvesso-agent.exe" --tray --folder "C:\Users\me\Talvesso")"},
      {R"(E:\)", R"("C:\Program Files\Talvesso\talvesso-agent.exe" --tray --folder "E:\\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutostartCommandLine(R"(C:\Program Files\Talvesso\talvesso-agent.exe)", c.Folder),
              c.Expected)
        << c.Folder;
  }
}

#ifdef _WIN32
// Windows' own splitting gives back each argument unchanged.
TEST(SessionAutostart, WindowsSplitsTheCommandLineBackIntoTheSameArguments) {
  // The program's path is split by simpler rules (up to the next quote): real paths only.
  const std::vector<std::wstring> programs = {LR"(C:\Program Files\Talvesso\talvesso-agent.exe)",
                                              L"D:\\한글 폴더\\talvesso-agent.exe"};
  // These folders cover a trailing backslash, a bare root, a quote beside a space, backslashes
  // before a quote, non-ASCII text and the empty folder.
  const std::vector<std::wstring> folders = {LR"(C:\Talvesso\)", LR"(C:\)", LR"(a"b c)",
                                             LR"(a\\"b\)", L"D:\\한글 폴더\\", L""};
  // With a length of -1, the first call returns the size including the terminator; L"C:\\" gives
  // 4. The resize drops that terminator, leaving 3 bytes.
  const auto utf8 = [](const std::wstring& wide) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
  };
  for (const std::wstring& exe : programs) {
    for (const std::wstring& folder : folders) {
      const std::string line = QuoteWindowsArgument(utf8(exe)) + " --tray --folder " +
                               QuoteWindowsArgument(utf8(folder));
      // Each UTF-8 byte yields at most one UTF-16 unit, so line.size()+1 always fits. The returned
      // count includes the terminator, hence the -1.
      std::wstring wideLine(line.size() + 1, L'\0');
      wideLine.resize(static_cast<size_t>(MultiByteToWideChar(
                          CP_UTF8, 0, line.c_str(), -1, wideLine.data(),
                          static_cast<int>(wideLine.size()))) - 1);
      int count = 0;
      // The array is allocated by the call and freed with LocalFree. Even the empty folder counts
      // as the fourth argument because it is quoted as "".
      LPWSTR* args = CommandLineToArgvW(wideLine.c_str(), &count);
      ASSERT_NE(args, nullptr);
      ASSERT_EQ(count, 4) << line;
      EXPECT_EQ(std::wstring(args[0]), exe) << line;
      EXPECT_EQ(std::wstring(args[1]), L"--tray");
      EXPECT_EQ(std::wstring(args[2]), L"--folder");
      EXPECT_EQ(std::wstring(args[3]), folder) << line;
      LocalFree(args);
    }
  }
}
#endif

}  // namespace
}  // namespace talvesso
