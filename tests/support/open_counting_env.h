// OpenCountingEnv: a TestEnv that counts every opening of each file, by the
// file's name (its last path component, as the suite spells it), to show
// how many times a start reads its files.
#ifndef ZUL_TESTS_SUPPORT_OPEN_COUNTING_ENV_H_
#define ZUL_TESTS_SUPPORT_OPEN_COUNTING_ENV_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/test_env.h"

namespace zul::testing {

class OpenCountingEnv : public TestEnv {
 public:
  using TestEnv::TestEnv;
  std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override {
    const size_t cut = path.find_last_of(":\\/");
    ++opened_[std::string(cut == std::string_view::npos ? path : path.substr(cut + 1))];
    return TestEnv::Open(path, mode);
  }
  int Openings(const std::string& name) const {
    const auto found = opened_.find(name);
    return found == opened_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, int> opened_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_SUPPORT_OPEN_COUNTING_ENV_H_
