// The host INI reader on POSIX, giving what GetPrivateProfileStringA and GetPrivateProfileIntA
// give on Windows with the host's buffer of 1000 characters (the same table of cases runs
// against the real functions in the Windows edition's tests):
// - names match with ASCII letters folded to one case, so "tools" finds [TOOLS] (but "é" does
//   not find "É");
// - blanks around names and values are dropped; then one pair of matching quotes, double or
//   single, around the value is dropped too (so quotes can keep blanks);
// - only the first section of a name is searched, and the first matching key in it wins;
// - a line starting with ';' is a key whose name starts with ';' (so no key of the name after
//   it); a line without '=' is a key without a value;
// - a line ends with LF or CR LF; the file is in Windows-1252, or in UTF-8 when it starts with
//   the UTF-8 byte order mark;
// - the text read gives at most 999 characters, what fits the buffer with its final NUL;
// - the integer read takes the leading digits after blanks and an optional sign, in hex after
//   "0x", in octal after "0o", in binary after "0b", as an unsigned 32-bit number that wraps
//   around, then read as a signed one (so -3 gives -3 and 4294967297 gives 1); 0 for no
//   digits, and the fallback for a missing key or one whose value is empty.
// The file is read one line at a time; a line longer than kMaxLineBytes is read up to that.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "platform/text.h"

namespace orbelind::platform {
namespace {

constexpr std::size_t kMaxLineBytes = std::size_t{64} << 10;
// The host's buffer of 1000 characters, less its final NUL.
constexpr std::size_t kMaxValueCharacters = 999;

char foldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string foldName(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), foldAscii);
  return out;
}

// The first `count` characters of UTF-8 text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// What the Windows profile reader treats as white space around names and values; 0x1A is the
// old end-of-file mark some editors leave behind.
bool isProfileSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isProfileSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isProfileSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Lines of an open file, read through a fixed buffer.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its LF; nothing at the end of the file or on a read error.
  std::optional<std::string> next() {
    std::string line;
    bool any = false;
    for (;;) {
      if (position_ == filled_ && !refill()) {
        if (!any) return std::nullopt;
        return line;
      }
      any = true;
      const std::string_view rest(buffer_.data() + position_, filled_ - position_);
      const auto end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (line.size() < kMaxLineBytes) line += piece.substr(0, kMaxLineBytes - line.size());
      if (end != std::string_view::npos) {
        position_ += end + 1;
        return line;
      }
      position_ = filled_;
    }
  }

 private:
  bool refill() {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      position_ = 0;
      filled_ = static_cast<std::size_t>(got);
      return true;
    }
  }

  int fd_;
  std::array<char, 16384> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// The value of the first `key` in the first `section` of the file, quotes removed; nothing
// when the file, the section or the key is missing.
std::optional<std::string> findValue(std::string_view section, std::string_view key,
                                     const std::string& path) {
  // O_NONBLOCK keeps a FIFO at the path from hanging the open; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  const std::string wantedSection = foldName(section);
  const std::string wantedKey = foldName(key);
  LineReader reader(fd);
  bool first = true;
  bool utf8 = false;
  bool inSection = false;
  while (std::optional<std::string> bytes = reader.next()) {
    std::string_view raw = *bytes;
    if (first) {
      first = false;
      if (raw.substr(0, 3) == "\xEF\xBB\xBF") {
        utf8 = true;
        raw.remove_prefix(3);
      }
    }
    const std::string line = utf8 && isValidUtf8(raw) ? std::string(raw) : windows1252ToUtf8(raw);
    const std::string_view text = trim(line);
    if (text.empty()) continue;
    if (text.front() == '[') {
      const auto close = text.rfind(']');
      if (close != std::string_view::npos) {
        // The first section of the name was searched in full: later ones do not count.
        if (inSection) return std::nullopt;
        inSection = foldName(trim(text.substr(1, close - 1))) == wantedSection;
        continue;
      }
    }
    if (!inSection) continue;
    const auto equals = text.find('=');
    if (foldName(trim(text.substr(0, equals))) != wantedKey) continue;
    if (equals == std::string_view::npos) return std::string();
    std::string_view value = trim(text.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::nullopt;
}

class PosixIniFile final : public IniFile {
 public:
  [[nodiscard]] std::string readText(std::string_view section, std::string_view key,
                                     const std::string& path) const override {
    const std::optional<std::string> value = findValue(section, key, path);
    if (!value) return {};
    return std::string(firstCharacters(*value, kMaxValueCharacters));
  }

  [[nodiscard]] std::int32_t readInt(std::string_view section, std::string_view key,
                                     std::int32_t fallback,
                                     const std::string& path) const override {
    const std::optional<std::string> value = findValue(section, key, path);
    if (!value || value->empty()) return fallback;
    std::string_view text = *value;
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
      text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0') {
      const char prefix = foldAscii(text[1]);
      base = prefix == 'X' ? 16 : prefix == 'O' ? 8 : prefix == 'B' ? 2 : 10;
      if (base != 10) text.remove_prefix(2);
    }
    std::uint32_t number = 0;
    for (const char c : text) {
      const char f = foldAscii(c);
      const unsigned digit = f >= '0' && f <= '9'   ? static_cast<unsigned>(f - '0')
                             : f >= 'A' && f <= 'Z' ? static_cast<unsigned>(f - 'A' + 10)
                                                    : 99;
      if (digit >= base) break;
      number = number * base + digit;  // wraps around, as the platform's does
    }
    if (negative) number = 0u - number;
    return static_cast<std::int32_t>(number);
  }
};

}  // namespace

std::unique_ptr<IniFile> makeIniFile() {
  return std::make_unique<PosixIniFile>();
}

}  // namespace orbelind::platform
