// A download backend that agrees to every transfer at once, as a healthy one on the same
// machine would: the benchmarks and fuzz targets measure the file server, not the backend.
#pragma once

#include <cstdint>
#include <string>

#include "webclient/service_api.h"

namespace talvesso::bench {

class TAgreeingBackend : public TDownloadBackend {
 public:
  int SetDownStart(int32_t, const std::string&, const std::string&, const std::string&,
                   bool) override {
    return 100;
  }
  int SetCost(const std::string&, const std::string&, int32_t, int32_t, int32_t,
              const std::string&) override {
    return 0;
  }
};

}  // namespace talvesso::bench
