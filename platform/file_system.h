#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orbelind::platform {

// The separator the platform joins paths with ('\\' on Windows).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Files, named by UTF-8 paths. Every failing operation throws platform::Error naming the path.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when a file exists at `path`: a folder is not a file; a link to a file is.
  [[nodiscard]] virtual bool fileExists(const std::string& path) const = 0;

  // Replaces `target` with a copy of `source`, atomically: the copy goes to a temporary file in
  // the target's folder and is renamed over the target, so a failure leaves any earlier target
  // intact. The copy keeps the source's permission bits. The target folder is not created.
  virtual void copyFile(const std::string& source, const std::string& target) = 0;

  // Deletes the file at `path`; a missing file is no error.
  virtual void removeFile(const std::string& path) = 0;

  // Replaces the file at `path` with `bytes`, atomically (temporary file beside it, then rename).
  virtual void writeFileAtomically(const std::string& path, std::string_view bytes) = 0;

  // True when both paths name the same existing file (a link and its target included).
  [[nodiscard]] virtual bool sameFile(const std::string& a, const std::string& b) const = 0;
};

std::unique_ptr<FileSystem> makeFileSystem();

}  // namespace orbelind::platform
