#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "jet/table_definition.h"
#include "jet/value.h"

namespace orbelind::tools {

// Standard output through one large buffer; a failed write is an error at flush().
class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) { buffer_.reserve(kFlushAt + 4096); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kFlushAt) flush();
  }
  void line(std::string_view text) {
    buffer_ += text;
    buffer_ += '\n';
    if (buffer_.size() >= kFlushAt) flush();
  }
  std::string& buffer() { return buffer_; }
  // Throws std::runtime_error when the stream refuses the bytes.
  void flush();

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::FILE* stream_;
  std::string buffer_;
};

// A JSON string literal.
void appendJsonString(std::string& out, std::string_view text);

// A value as the rows of the inspector show it: text as a string, integer types, single and
// double as numbers (the shortest form that reads back the same), boolean true/false,
// currency as a string with 4 decimals, date/time as "YYYY-MM-DDTHH:MM:SS", replication IDs
// as "{...}", binary and OLE in base64, null as null.
void appendJsonValue(std::string& out, const jet::Value& value);

// The name of a column type in the schema ("text", "long", ...).
[[nodiscard]] std::string columnTypeName(const jet::Column& column);

}  // namespace orbelind::tools
