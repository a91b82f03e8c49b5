// Where this copy of the program lives: its folder and the backend it talks to. Fixed once at
// start-up; the windows read it.
#pragma once

#include <string>

namespace talvesso {

struct TProgramPlace {
  std::string Folder;   // ends with a separator
  std::string BaseUrl;  // backend base address; endpoint names are appended
};

}  // namespace talvesso
