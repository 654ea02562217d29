#include "tools/orbelind_catalogue/json_output.h"

#include <array>
#include <stdexcept>
#include <type_traits>

#include "catalogue/value_text.h"

namespace orbelind::tools {

void Output::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size())
    throw std::runtime_error("cannot write the output");
  buffer_.clear();
  if (std::fflush(stream_) != 0) throw std::runtime_error("cannot write the output");
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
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
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kDigits[byte >> 4];
          out += kDigits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void appendJsonValue(std::string& out, const jet::Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, jet::Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int16_t> ||
                             std::is_same_v<T, std::int32_t>) {
          out += std::to_string(v);
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
          const std::string number = catalogue::shortestNumber(v);
          // JSON has no literal for these.
          if (number == "NaN" || number == "Infinity" || number == "-Infinity")
            appendJsonString(out, number);
          else
            out += number;
        } else if constexpr (std::is_same_v<T, jet::Currency>) {
          appendJsonString(out, catalogue::currencyText(v, true));
        } else if constexpr (std::is_same_v<T, jet::DateTime>) {
          if (const auto text = catalogue::dateTimeText(v))
            appendJsonString(out, *text);
          else
            out += catalogue::shortestNumber(v.days);  // a day number no calendar shows
        } else if constexpr (std::is_same_v<T, jet::Guid>) {
          appendJsonString(out, catalogue::guidText(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendJsonString(out, v);
        } else {
          static_assert(std::is_same_v<T, jet::Binary>);
          appendJsonString(
              out, catalogue::base64(std::string_view(reinterpret_cast<const char*>(v.bytes.data()),
                                                      v.bytes.size())));
        }
      },
      value);
}

std::string columnTypeName(const jet::Column& column) {
  switch (column.type) {
    case jet::ColumnType::kBoolean:
      return "boolean";
    case jet::ColumnType::kByte:
      return "byte";
    case jet::ColumnType::kInteger:
      return "integer";
    case jet::ColumnType::kLong:
      return "long";
    case jet::ColumnType::kCurrency:
      return "currency";
    case jet::ColumnType::kSingle:
      return "single";
    case jet::ColumnType::kDouble:
      return "double";
    case jet::ColumnType::kDateTime:
      return "datetime";
    case jet::ColumnType::kBinary:
      return "binary";
    case jet::ColumnType::kText:
      return "text";
    case jet::ColumnType::kOle:
      return "ole";
    case jet::ColumnType::kMemo:
      return "memo";
    case jet::ColumnType::kReplicationId:
      return "replicationid";
    case jet::ColumnType::kNumeric:
      return "numeric";
  }
  std::array<char, 8> code{};
  std::snprintf(code.data(), code.size(), "%02x", column.typeCode);
  return "unknown 0x" + std::string(code.data());
}

}  // namespace orbelind::tools
