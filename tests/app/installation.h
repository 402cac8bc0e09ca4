// A small installation for the module's tests: the demo's data file
// descriptions (demo/data/*.ini) turned into dictionary entries under the
// root's "ddf/", and the community and owner files filled with the rows a
// test gives, written through the record manager engine.
#ifndef ZUL_TESTS_APP_INSTALLATION_H_
#define ZUL_TESTS_APP_INSTALLATION_H_

#include <string>
#include <vector>

#include "platform/os/env.h"
#include "platform/record_manager/record_manager.h"

namespace zul::testing {

class Installation {
 public:
  // `root` is the installation root as a host directory ending in "/".
  Installation(Env& env, std::string root) : env_(env), root_(std::move(root)) {}

  // The data files go where these settings put them (a server).
  Installation& Storage(StorageSettings settings) {
    storage_ = std::move(settings);
    return *this;
  }

  // Texts in UTF-8; codes as four digits.
  Installation& Community(const std::string& code, const std::string& address,
                          const std::string& flat);
  Installation& Owner(const std::string& code, const std::string& flat, const std::string& name);
  // Writes the dictionary entries of FinquesH, PropietH and Mivel, and the
  // community and owner files with the rows given. A name in `leave_out`
  // gets neither its entry nor its file.
  void Build(const std::vector<std::string>& leave_out = {});

 private:
  struct Row {
    std::vector<std::pair<std::string, std::string>> fields;
  };
  void BuildFile(const std::string& name, const std::vector<Row>& rows, bool data_file);

  Env& env_;
  std::string root_;
  StorageSettings storage_;
  std::vector<Row> communities_;
  std::vector<Row> owners_;
};

}  // namespace zul::testing

#endif  // ZUL_TESTS_APP_INSTALLATION_H_
