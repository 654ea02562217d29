#include <cstdio>
#include <exception>
#include <memory>

#include "app/program.h"
#include "platform/toolkit.h"

int main(int argc, char** argv) {
  using namespace orbelind;
  try {
    app::Program program(argc > 0 ? argv[0] : nullptr);
    return program.toolkit.run([&program] { program.start(); });
  } catch (const std::exception& error) {
    // Only a failure before the toolkit exists gets here; the toolkit reports the others.
    std::fprintf(stderr, "orbelind: %s\n", error.what());
    return platform::ui::kExitUnexpectedFailure;
  }
}
