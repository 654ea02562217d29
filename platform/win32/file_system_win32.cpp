#include <windows.h>

#include <random>
#include <string>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/win32/utf16.h"

namespace orbelind::platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD error) {
  throw Error(what + " " + path + ": " + win32::systemMessage(error));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE get() const { return handle_; }
  [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    close();
    handle_ = handle;
  }
  bool close() {
    if (!valid()) return true;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

// A temporary file is named after its target, then ".partial-", its writer's process id, "-" and
// six random characters. Its writer holds it open without sharing until the move, so whoever
// writes the target next deletes a killed writer's leftover and cannot delete a file another
// writer is still filling.
constexpr std::wstring_view kPartial = L".partial-";

void removeLeftovers(const std::wstring& target) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = target + std::wstring(kPartial) + L"*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const auto slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW((folder + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
}

// A file that replaces `target` only when committed: bytes go to a new file in the target's
// folder, which commit() flushes to disk and moves over the target in one step. Destroyed
// without commit, it deletes that file and leaves the target as it was.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target) : target_(std::move(target)) {
    const std::wstring wideTarget = win32::widen(target_);
    removeLeftovers(wideTarget);
    std::random_device entropy;
    static constexpr wchar_t kDigits[] =
        L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
      std::wstring wide =
          wideTarget + std::wstring(kPartial) + std::to_wstring(GetCurrentProcessId()) + L"-";
      for (int i = 0; i < 6; ++i)
        wide += kDigits[entropy() % (std::size(kDigits) - 1)];
      HANDLE created = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
      if (created != INVALID_HANDLE_VALUE) {
        file_.reset(created);
        temporary_ = std::move(wide);
      } else if (GetLastError() != ERROR_FILE_EXISTS) {
        fail("cannot write in the folder of", target_, GetLastError());
      }
    }
    if (!file_.valid()) throw Error("cannot find a temporary name beside " + target_);
  }
  ~AtomicFile() {
    file_.close();
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
      DWORD put = 0;
      if (WriteFile(file_.get(), bytes.data(), chunk, &put, nullptr) == 0) {
        fail("cannot write", target_, GetLastError());
      }
      bytes.remove_prefix(put);
    }
  }

  void commit() {
    if (FlushFileBuffers(file_.get()) == 0) fail("cannot write", target_, GetLastError());
    if (!file_.close()) fail("cannot write", target_, GetLastError());
    // Write-through: the move has reached the disk when the call returns.
    if (MoveFileExW(temporary_.c_str(), win32::widen(target_).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
      fail("cannot replace", target_, GetLastError());
    }
    temporary_.clear();
  }

 private:
  std::string target_;
  std::wstring temporary_;
  Handle file_{INVALID_HANDLE_VALUE};
};

// Opens an existing file or folder for its attributes only, whoever else holds it open.
HANDLE openForInformation(const std::string& path) {
  return CreateFileW(win32::widen(path).c_str(), 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class Win32FileSystem final : public FileSystem {
 public:
  [[nodiscard]] bool fileExists(const std::string& path) const override {
    const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  void copyFile(const std::string& source, const std::string& target) override {
    const Handle in(CreateFileW(win32::widen(source).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) fail("cannot read", source, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(in.get(), &info) == 0) {
      fail("cannot read", source, GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      fail("cannot read", source, ERROR_ACCESS_DENIED);
    }
    AtomicFile out(target);
    std::string buffer(std::size_t{1} << 16, '\0');
    for (;;) {
      DWORD got = 0;
      if (ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ==
          0) {
        fail("cannot read", source, GetLastError());
      }
      if (got == 0) break;
      out.write(std::string_view(buffer.data(), got));
    }
    out.commit();
  }

  void removeFile(const std::string& path) override {
    if (DeleteFileW(win32::widen(path).c_str()) == 0) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        fail("cannot delete", path, error);
      }
    }
  }

  void writeFileAtomically(const std::string& path, std::string_view bytes) override {
    AtomicFile out(path);
    out.write(bytes);
    out.commit();
  }

  [[nodiscard]] bool sameFile(const std::string& a, const std::string& b) const override {
    const Handle first(openForInformation(a));
    const Handle second(openForInformation(b));
    if (!first.valid() || !second.valid()) return false;
    BY_HANDLE_FILE_INFORMATION one{};
    BY_HANDLE_FILE_INFORMATION two{};
    return GetFileInformationByHandle(first.get(), &one) != 0 &&
           GetFileInformationByHandle(second.get(), &two) != 0 &&
           one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
           one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace orbelind::platform
