#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/host_forms.h"
#include "platform/program_facts.h"

namespace orbelind::testing {

// Program facts a test decides: where the program pretends to run from, under which file
// name, and its temporary folder. The version is the real one.
class FakeProgramFacts final : public platform::ProgramFacts {
 public:
  explicit FakeProgramFacts(std::string folder, std::string temporary = "/tmp/")
      : folder_(std::move(folder)), temporary_(std::move(temporary)) {}

  [[nodiscard]] std::string programFolder() const override { return folder_; }
  [[nodiscard]] std::string executableName() const override { return name_; }
  [[nodiscard]] std::string executablePath() const override {
    std::string path = folder_;
    if (path.empty() || path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
    return path + name_;
  }
  [[nodiscard]] platform::Version version() const override { return real_->version(); }
  [[nodiscard]] std::string temporaryFolder() const override { return temporary_; }

  void setProgramFolder(std::string folder) { folder_ = std::move(folder); }
  void setTemporaryFolder(std::string folder) { temporary_ = std::move(folder); }
  void setExecutableName(std::string name) { name_ = std::move(name); }

 private:
  std::string folder_;
  std::string name_{platform::kExecutableFileName};
  std::string temporary_;
  std::unique_ptr<platform::ProgramFacts> real_ = platform::makeProgramFacts();
};

}  // namespace orbelind::testing
