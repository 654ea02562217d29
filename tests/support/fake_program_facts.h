#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/program_facts.h"

namespace orbelind::testing {

// Program facts a test decides: where the program pretends to run from, and its temporary
// folder. The version is the real one.
class FakeProgramFacts final : public platform::ProgramFacts {
 public:
  explicit FakeProgramFacts(std::string folder, std::string temporary = "/tmp/")
      : folder_(std::move(folder)), temporary_(std::move(temporary)) {}

  [[nodiscard]] std::string programFolder() const override { return folder_; }
  [[nodiscard]] std::string executableName() const override { return "orbelind"; }
  [[nodiscard]] platform::Version version() const override { return real_->version(); }
  [[nodiscard]] std::string temporaryFolder() const override { return temporary_; }

  void setProgramFolder(std::string folder) { folder_ = std::move(folder); }
  void setTemporaryFolder(std::string folder) { temporary_ = std::move(folder); }

 private:
  std::string folder_;
  std::string temporary_;
  std::unique_ptr<platform::ProgramFacts> real_ = platform::makeProgramFacts();
};

}  // namespace orbelind::testing
