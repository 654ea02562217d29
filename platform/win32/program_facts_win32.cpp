#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/program_facts.h"
#include "platform/win32/utf16.h"

namespace orbelind::platform {
namespace {

// The running executable as Windows loaded it, however long its path.
std::wstring runningExecutable() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      throw Error("cannot find the running program: " + win32::systemMessage(GetLastError()));
    }
    if (length < buffer.size()) return {buffer.data(), length};
    buffer.resize(buffer.size() * 2);
  }
}

// The fixed part of the version resource linked into the running executable.
Version ownVersion() {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO),
                              MAKEINTRESOURCEW(16) /* RT_VERSION */);
  HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  const auto* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = found != nullptr ? SizeofResource(nullptr, found) : 0;
  // VS_VERSIONINFO: three WORDs, the key L"VS_VERSION_INFO" with its NUL, padding to 32 bits,
  // then VS_FIXEDFILEINFO.
  constexpr std::size_t kFixedAt = (3 * sizeof(WORD) + sizeof(L"VS_VERSION_INFO") + 3) & ~3u;
  VS_FIXEDFILEINFO fixed{};
  if (bytes == nullptr || size < kFixedAt + sizeof fixed) {
    throw Error("the running program has no version resource");
  }
  std::memcpy(&fixed, bytes + kFixedAt, sizeof fixed);
  if (fixed.dwSignature != 0xFEEF04BD) throw Error("the program's version resource is damaged");
  return {static_cast<std::int16_t>(HIWORD(fixed.dwFileVersionMS)),
          static_cast<std::int16_t>(LOWORD(fixed.dwFileVersionMS)),
          static_cast<std::int16_t>(HIWORD(fixed.dwFileVersionLS))};
}

class Win32ProgramFacts final : public ProgramFacts {
 public:
  [[nodiscard]] std::string programFolder() const override {
    std::wstring path = runningExecutable();
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return ".";
    path.resize(slash);
    // A drive root keeps its separator: "C:\".
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    return win32::narrow(path);
  }

  [[nodiscard]] std::string executableName() const override {
    const std::wstring path = runningExecutable();
    return win32::narrow(path.substr(path.find_last_of(L"\\/") + 1));
  }

  [[nodiscard]] std::string executablePath() const override {
    return win32::narrow(runningExecutable());
  }

  [[nodiscard]] Version version() const override { return ownVersion(); }

  [[nodiscard]] std::string temporaryFolder() const override {
    // No fixed buffer: the call says how much it needs, however long the path.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
      const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (length == 0) return "\\";
      if (length < buffer.size()) {
        std::string folder = win32::narrow(std::wstring_view(buffer.data(), length));
        if (folder.back() != '\\') folder += '\\';
        return folder;
      }
      buffer.resize(length + 1);
    }
  }
};

}  // namespace

std::unique_ptr<ProgramFacts> makeProgramFacts() {
  return std::make_unique<Win32ProgramFacts>();
}

}  // namespace orbelind::platform
