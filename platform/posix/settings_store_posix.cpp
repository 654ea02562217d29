// The settings store on POSIX: one UTF-8 INI file per application.
//
// File format, which the host's other tools read and write too:
//   [SECTION]
//   KEY=value
// Section and key names match with ASCII letters folded to one case; a name keeps the spelling
// it was first written with. Blanks (space, tab) around names and values are not part of them.
// A value is written as it stands unless it is awkward (leading or trailing blank, a control
// character, or a double quote in front); an awkward value is written in double quotes, with
// \\ \" \n \r \t and \xHH (two hex digits) for every other control character.
//
// Reading never fails: a missing, unreadable or oversized file, or a quoted value that does not
// decode, reads as "no value". Bytes that are not valid UTF-8 come back unchanged.
//
// The store keeps the values of the file as it last read it, and reads it again only when the
// file changed (another file in its place, another size, modification or change time), so a
// start-up that gets thousands of values reads the file once, and what the host writes is
// still seen.
//
// Writing re-reads the file under an exclusive lock on settings.ini.lock beside it, changes the
// one line it must (or inserts one), and replaces the file atomically. Every line it does not
// change is written back byte for byte, comments and unknown lines included.

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/posix/atomic_file.h"
#include "platform/settings_store.h"

namespace orbelind::platform {
namespace {

namespace fs = std::filesystem;

// A settings file is a few kilobytes; anything far larger is damaged and is neither read into
// memory nor rewritten.
constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;

constexpr std::string_view kFileName = "settings.ini";
constexpr std::string_view kLockSuffix = ".lock";

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

char foldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldAscii(x) == foldAscii(y);
         });
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string errorText(int error) {
  return std::generic_category().message(error);
}

// --- values ---------------------------------------------------------------------------------

bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (isBlank(value.front()) || isBlank(value.back()) || value.front() == '"') return true;
  return std::any_of(value.begin(), value.end(), isControl);
}

std::string encodeValue(std::string_view value) {
  if (!needsQuotes(value)) return std::string(value);
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (isControl(c)) {
          const auto byte = static_cast<unsigned char>(c);
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `raw` is the value with blanks around it removed. Nothing when a quoted value is damaged:
// no closing quote, an unknown escape, or text after the closing quote.
std::optional<std::string> decodeValue(std::string_view raw) {
  if (raw.empty() || raw.front() != '"') return std::string(raw);
  std::string out;
  for (std::size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      if (i + 1 != raw.size()) return std::nullopt;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == raw.size()) return std::nullopt;
    switch (raw[i]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        if (i + 2 >= raw.size()) return std::nullopt;
        const int high = hexDigit(raw[i + 1]);
        const int low = hexDigit(raw[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>((high << 4) | low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// --- lines ----------------------------------------------------------------------------------

// One line as it stands in the file, its line end ("\n" or "\r\n") included when it has one.
using Lines = std::vector<std::string>;

Lines splitLines(std::string_view bytes) {
  Lines lines;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const auto length = end == std::string_view::npos ? bytes.size() : end + 1;
    lines.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return lines;
}

// Some editors put a byte-order mark in front of a UTF-8 file. It belongs to no line, so that
// the first section is still found, and it is written back as it was.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view byteOrderMarkOf(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? kByteOrderMark : std::string_view();
}

std::string joinLines(const Lines& lines) {
  std::string out;
  for (const auto& line : lines)
    out += line;
  return out;
}

// New lines take the line end of the line before them, or of the file's first line.
std::string_view lineEndOf(std::string_view line) {
  return line.size() >= 2 && line.substr(line.size() - 2) == "\r\n" ? "\r\n" : "\n";
}

std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;
  std::string_view rawValue;
};

ParsedLine parseLine(std::string_view line) {
  const std::string_view text = trimBlanks(withoutLineEnd(line));
  if (text.empty() || text.front() == ';' || text.front() == '#') return {};
  if (text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return {};
    return {LineKind::kSection, trimBlanks(text.substr(1, text.size() - 2)), {}};
  }
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view name = trimBlanks(text.substr(0, equals));
  if (name.empty()) return {};
  return {LineKind::kKey, name, trimBlanks(text.substr(equals + 1))};
}

// Where the keys of one section stand: the first line of each key in any block of the section
// (later duplicates are never consulted), and where a missing key goes: after the last key line
// of the section's first block, or after its header; nothing when the section is missing.
struct SectionLines {
  std::unordered_map<std::string, std::size_t> keyLine;  // by key, ASCII letters folded
  std::optional<std::size_t> insertAfter;
};

std::string foldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    c = foldAscii(c);
  return out;
}

SectionLines locate(const Lines& lines, std::string_view section) {
  SectionLines found;
  bool inSection = false;
  bool inFirstBlock = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = parseLine(lines[i]);
    if (parsed.kind == LineKind::kSection) {
      inSection = sameName(parsed.name, section);
      inFirstBlock = inSection && !found.insertAfter;
      if (inFirstBlock) found.insertAfter = i;
    } else if (parsed.kind == LineKind::kKey && inSection) {
      found.keyLine.try_emplace(foldedName(parsed.name), i);
      if (inFirstBlock) found.insertAfter = i;
    }
  }
  return found;
}

// --- names ----------------------------------------------------------------------------------

// A name that would not read back as itself from its line.
bool validName(std::string_view name) {
  if (name.empty() || trimBlanks(name).size() != name.size()) return false;
  return std::none_of(name.begin(), name.end(), isControl);
}

bool validKey(std::string_view key) {
  return validName(key) && key.find('=') == std::string_view::npos && key.front() != '[' &&
         key.front() != ';' && key.front() != '#';
}

bool validApplication(std::string_view application) {
  return validName(application) && application != "." && application != ".." &&
         application.find('/') == std::string_view::npos;
}

// --- files ----------------------------------------------------------------------------------

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// What tells one version of a file from another without reading it.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileVersion of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  bool operator==(const FileVersion& other) const {
    auto same = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
  }
};

struct FileContents {
  enum class Status { kRead, kMissing, kFailed } status = Status::kFailed;
  std::string bytes;
  mode_t mode = 0;
  FileVersion version;
  std::string problem;
};

FileContents readSettingsFile(const fs::path& path) {
  FileContents result;
  // O_NONBLOCK keeps a FIFO planted in place of the file from hanging the open.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) {
      result.status = FileContents::Status::kMissing;
    } else {
      result.problem = errorText(error);
    }
    return result;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    result.problem = errorText(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.problem = "not a regular file";
    return result;
  }
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) {
    result.problem = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    return result;
  }
  result.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // Past the size first seen, read on in small steps: the file may have grown meanwhile.
    if (filled == result.bytes.size()) {
      if (filled > kMaxFileBytes) {
        result.problem = "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        return result;
      }
      result.bytes.resize(std::min(kMaxFileBytes + 1, filled + 4096));
    }
    const ssize_t got =
        ::read(fd.get(), result.bytes.data() + filled, result.bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.problem = errorText(errno);
      return result;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  result.bytes.resize(filled);
  result.mode = info.st_mode & 07777;
  result.version = FileVersion::of(info);
  result.status = FileContents::Status::kRead;
  return result;
}

// Section and key as one lookup: names read from a line hold no line feed.
std::string valueName(std::string_view section, std::string_view key) {
  return foldedName(section) + '\n' + foldedName(key);
}

// The values of one version of a file, as locate() finds them: the first line of a key in any
// block of its section; a value that does not decode is none.
struct Values {
  FileVersion version;
  std::unordered_map<std::string, std::optional<std::string>> byName;
};

Values valuesOf(const FileContents& file) {
  Values values{file.version, {}};
  std::optional<std::string> section;
  const std::string_view bytes = file.bytes;
  for (const std::string& line : splitLines(bytes.substr(byteOrderMarkOf(bytes).size()))) {
    const ParsedLine parsed = parseLine(line);
    if (parsed.kind == LineKind::kSection) {
      section = std::string(parsed.name);
    } else if (parsed.kind == LineKind::kKey && section) {
      values.byName.try_emplace(valueName(*section, parsed.name), decodeValue(parsed.rawValue));
    }
  }
  return values;
}

class FileSettingsStore final : public SettingsStore {
 public:
  explicit FileSettingsStore(fs::path configHome) : configHome_(std::move(configHome)) {}

  [[nodiscard]] std::string get(std::string_view application, std::string_view section,
                                std::string_view key, std::string_view fallback) const override {
    if (!validApplication(application)) return std::string(fallback);
    const Values* values = currentValues(application);
    if (values == nullptr) return std::string(fallback);
    const auto found = values->byName.find(valueName(section, key));
    if (found == values->byName.end() || !found->second) return std::string(fallback);
    return *found->second;
  }

  void put(std::string_view application, std::string_view section, std::string_view key,
           std::string_view value) override {
    store(application, section, {{std::string(key), std::string(value)}},
          std::string(section) + "/" + std::string(key));
  }

  // One rewrite of the file for them all: each put makes the whole file durable again.
  void putAll(std::string_view application, std::string_view section,
              const std::vector<std::pair<std::string, std::string>>& values) override {
    if (values.empty()) return;
    std::string what = std::string(section) + "/" + values.front().first;
    if (values.size() > 1) what += " and " + std::to_string(values.size() - 1) + " more values";
    store(application, section, values, what);
  }

 private:
  void store(std::string_view application, std::string_view section,
             const std::vector<std::pair<std::string, std::string>>& values,
             const std::string& what) {
    const fs::path folder = configHome_ / std::string(application);
    const fs::path path = folder / kFileName;
    const auto fail = [&](const std::string& why) -> void {
      throw Error("cannot store " + what + " in " + path.string() + ": " + why);
    };
    if (!validApplication(application)) fail("the application name is not a folder name");
    if (!validName(section)) fail("the section name is empty or has blanks or control characters");
    for (const auto& entry : values) {
      if (!validKey(entry.first)) {
        fail("the key name " + entry.first + " cannot be written as a settings line");
      }
    }

    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail("cannot create the folder " + folder.string() + ": " + error.message());

    // Held from the read to the rename, so concurrent puts serialise and none is lost.
    const std::string lockPath = path.string() + std::string(kLockSuffix);
    const FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
      const int cause = errno;
      fail("cannot open the lock file " + lockPath + ": " + errorText(cause));
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
      const int cause = errno;
      if (cause != EINTR) fail("cannot lock " + lockPath + ": " + errorText(cause));
    }

    const FileContents file = readSettingsFile(path);
    if (file.status == FileContents::Status::kFailed) {
      fail("the file cannot be read (" + file.problem + "), so it is left as it is");
    }
    const std::string_view mark = byteOrderMarkOf(file.bytes);
    Lines lines = splitLines(std::string_view(file.bytes).substr(mark.size()));
    change(lines, section, values);
    const std::string bytes = std::string(mark) + joinLines(lines);
    if (file.status == FileContents::Status::kRead && bytes == file.bytes) return;

    try {
      AtomicFile replacement(writeTarget(path), file.status == FileContents::Status::kRead
                                                    ? file.mode
                                                    : static_cast<mode_t>(0600));
      replacement.write(bytes);
      replacement.commit();
    } catch (const Error& e) {
      fail(e.what());
    }
  }

  [[nodiscard]] fs::path fileOf(std::string_view application) const {
    return configHome_ / std::string(application) / kFileName;
  }

  // The values of the application's file as it is now; nothing when it is missing or cannot be
  // read. One stat() when the file is the version read last.
  [[nodiscard]] const Values* currentValues(std::string_view application) const {
    const fs::path path = fileOf(application);
    const auto kept = values_.find(std::string(application));
    if (kept != values_.end()) {
      struct stat info {};
      if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          FileVersion::of(info) == kept->second.version) {
        return &kept->second;
      }
      values_.erase(kept);
    }
    const FileContents file = readSettingsFile(path);
    if (file.status != FileContents::Status::kRead) return nullptr;
    return &values_.insert_or_assign(std::string(application), valuesOf(file)).first->second;
  }

  // A settings file that is a link to one kept elsewhere stays a link: the file it leads to,
  // through any further links, is replaced, or made when it is not there yet.
  static std::string writeTarget(const fs::path& path) {
    constexpr int kMaxLinks = 40;  // as the kernel follows at most
    fs::path target = path;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
      std::error_code error;
      if (!fs::is_symlink(fs::symlink_status(target, error))) return target.string();
      const fs::path next = fs::read_symlink(target, error);
      if (error) throw Error("cannot read the link " + target.string() + ": " + error.message());
      target = next.is_absolute() ? next : target.parent_path() / next;
    }
    throw Error("too many links lead from " + path.string());
  }

  static std::string keyLine(std::string_view key, std::string_view value,
                             std::string_view lineEnd) {
    std::string line(key);
    line += '=';
    line += encodeValue(value);
    line += lineEnd;
    return line;
  }

  // The lines after a put of each value in turn: a key's line changes in place, a missing key
  // goes after the last key of the section's first block, a missing section goes at the end.
  static void change(Lines& lines, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    const SectionLines where = locate(lines, section);
    std::vector<std::pair<std::string, std::string>> added;
    std::unordered_map<std::string, std::size_t> addedAt;
    for (const auto& [key, value] : values) {
      const std::string folded = foldedName(key);
      if (const auto found = where.keyLine.find(folded); found != where.keyLine.end()) {
        std::string& line = lines[found->second];
        if (decodeValue(parseLine(line).rawValue) == value) continue;
        // Keep the key's spelling, its indentation and its line end; replace only the value.
        const std::string_view text = withoutLineEnd(line);
        const std::string lineEnd = line.substr(text.size());
        const auto equals = text.find('=');
        line = std::string(text.substr(0, equals + 1)) + encodeValue(value) + lineEnd;
      } else if (const auto again = addedAt.find(folded); again != addedAt.end()) {
        added[again->second].second = value;
      } else {
        addedAt.emplace(folded, added.size());
        added.emplace_back(key, value);
      }
    }
    if (added.empty()) return;
    const std::string_view lineEnd = lines.empty() ? "\n" : lineEndOf(lines.front());
    if (where.insertAfter) {
      auto& previous = lines[*where.insertAfter];
      if (previous.back() != '\n') previous += lineEnd;
      const std::string keyLineEnd(lineEndOf(previous));
      Lines keyLines;
      for (const auto& [key, value] : added)
        keyLines.push_back(keyLine(key, value, keyLineEnd));
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*where.insertAfter + 1),
                   keyLines.begin(), keyLines.end());
      return;
    }
    if (!lines.empty()) {
      auto& last = lines.back();
      if (last.back() != '\n') last += lineEnd;
      if (!trimBlanks(withoutLineEnd(last)).empty()) lines.emplace_back(lineEnd);
    }
    lines.push_back("[" + std::string(section) + "]" + std::string(lineEnd));
    for (const auto& [key, value] : added)
      lines.push_back(keyLine(key, value, lineEnd));
  }

  fs::path configHome_;
  // By application: the values of its file as last read.
  mutable std::unordered_map<std::string, Values> values_;
};

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  throw Error("cannot find the settings folder: HOME is not set and the user has no home folder");
}

}  // namespace

std::unique_ptr<SettingsStore> makeFileSettingsStore(std::filesystem::path configHome) {
  return std::make_unique<FileSettingsStore>(std::move(configHome));
}

std::unique_ptr<SettingsStore> makeUserSettingsStore() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return makeFileSettingsStore(xdg);
  }
  return makeFileSettingsStore(fs::path(homeFolder()) / ".config");
}

}  // namespace orbelind::platform
