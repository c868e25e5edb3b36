#include "VQJsonWriter.h"

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace VQJson {

namespace {

// The longest fixed-notation text a finite double can need: every integer digit of the largest
// double, the point, the most decimals we write, and a sign. Sized from the type so that no
// magnitude (1e300 included) can overrun it.
constexpr std::size_t kRealTextCapacity =
    std::numeric_limits<double>::max_exponent10 + 1 + 1 + kMaxRealPrecision + 1 + 8;
constexpr std::size_t kIntegerTextCapacity = std::numeric_limits<std::uint64_t>::digits10 + 3;

constexpr const char kZeroText[] = "0.0";
constexpr const char kNullText[] = "null";
constexpr const char kNaNText[] = "NaN";
constexpr const char kHexDigits[] = "0123456789ABCDEF";
constexpr unsigned char kFirstPrintable = 0x20;

std::atomic<const char*> injectedFailure{nullptr};

void appendQuoted(std::string& out, const char* begin, const char* end) {
    out += '"';
    const char* run = begin;  // start of the bytes copied unchanged
    for (const char* p = begin; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* escape = nullptr;
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            default:
                if (c >= kFirstPrintable) continue;
                break;
        }
        out.append(run, p);
        run = p + 1;
        if (escape != nullptr) {
            out += escape;
        } else {
            const char sixCharEscape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
            out.append(sixCharEscape, sizeof sixCharEscape);
        }
    }
    out.append(run, end);
    out += '"';
}

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
    char text[kIntegerTextCapacity];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// One write of one tree. Mirrors the layout rules in the header; the `indented_` flag says that
// the current line is already positioned, so the next container opener must not break the line.
class TreeWriter {
public:
    TreeWriter(const WriterSettings& settings, std::string& out)
        : out_(out),
          indentation_(settings.indentation),
          colon_(settings.enableYAMLCompatibility ? ": " : (settings.indentation.empty() ? ":" : " : ")),
          nullText_(settings.dropNullPlaceholders ? "" : kNullText),
          useSpecialFloats_(settings.useSpecialFloats),
          precision_(settings.precision > kMaxRealPrecision ? kMaxRealPrecision : settings.precision) {}

    void writeRoot(const Json::Value& root) {
        indentString_.clear();
        indented_ = true;
        writeValue(root);
    }

private:
    void writeValue(const Json::Value& value) {
        if (const char* what = injectedFailure.load(std::memory_order_relaxed)) throw std::runtime_error(what);
        switch (value.type()) {
            case Json::nullValue: out_ += nullText_; break;
            case Json::intValue: appendInteger(out_, value.asLargestInt()); break;
            case Json::uintValue: appendInteger(out_, value.asLargestUInt()); break;
            case Json::realValue: appendReal(out_, value.asDouble(), useSpecialFloats_, precision_); break;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                // A string value without storage is an empty text; writing nothing would leave
                // a member without a value and break the document.
                if (value.getString(&begin, &end)) appendQuoted(out_, begin, end);
                else out_ += "\"\"";
                break;
            }
            case Json::booleanValue: out_ += value.asBool() ? "true" : "false"; break;
            case Json::arrayValue: writeArray(value); break;
            case Json::objectValue: writeObject(value); break;
        }
    }

    void writeObject(const Json::Value& value) {
        if (value.empty()) {
            out_ += "{}";
            return;
        }
        writeWithIndent("{");
        indent();
        bool first = true;
        for (auto it = value.begin(), end = value.end(); it != end; ++it) {
            if (!first) out_ += ',';
            first = false;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            if (!indented_) writeIndent();
            appendQuoted(out_, name, nameEnd);
            indented_ = false;
            out_ += colon_;
            writeValue(*it);
        }
        unindent();
        writeWithIndent("}");
    }

    void writeArray(const Json::Value& value) {
        if (value.empty()) {
            out_ += "[]";
            return;
        }
        writeWithIndent("[");
        indent();
        // jsoncpp stores only the indexes that were assigned; the gaps below the last one are
        // elements too and are written as null.
        Json::ArrayIndex next = 0;
        for (auto it = value.begin(), end = value.end(); it != end; ++it, ++next) {
            for (const Json::ArrayIndex index = it.index(); next < index; ++next) {
                writeElement(Json::Value::nullSingleton(), next);
            }
            writeElement(*it, next);
        }
        unindent();
        writeWithIndent("]");
    }

    void writeElement(const Json::Value& element, Json::ArrayIndex index) {
        if (index > 0) out_ += ',';
        if (!indented_) writeIndent();
        indented_ = true;
        writeValue(element);
        indented_ = false;
    }

    void writeIndent() {
        if (indentation_.empty()) return;
        out_ += '\n';
        out_ += indentString_;
    }

    void writeWithIndent(const char* text) {
        if (!indented_) writeIndent();
        out_ += text;
        indented_ = false;
    }

    void indent() { indentString_ += indentation_; }
    void unindent() { indentString_.resize(indentString_.size() - indentation_.size()); }

    std::string& out_;
    const std::string& indentation_;
    const char* const colon_;
    const char* const nullText_;
    const bool useSpecialFloats_;
    const unsigned precision_;
    std::string indentString_;
    bool indented_ = true;
};

}  // namespace

WriterSettings WriterSettings::compact() {
    WriterSettings settings;
    settings.indentation.clear();
    return settings;
}

WriterSettings WriterSettings::indentedBy(const std::string& step) {
    WriterSettings settings;
    settings.indentation = step;
    return settings;
}

void appendReal(std::string& out, double value, bool useSpecialFloats, unsigned precision) {
    // NaN fails both comparisons and falls through to its own case.
    if (value >= DBL_MAX || value <= DBL_MIN) {
        out += kZeroText;
        return;
    }
    if (std::isnan(value)) {
        out += useSpecialFloats ? kNaNText : kNullText;
        return;
    }
    if (precision > kMaxRealPrecision) precision = kMaxRealPrecision;
    // to_chars always writes "." and never consults the locale, so a comma-decimal locale cannot
    // leak into the payload.
    char text[kRealTextCapacity];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                      static_cast<int>(precision));
    if (result.ec != std::errc()) {
        // Cannot happen with the capacity above; still never write a partial number.
        out += kZeroText;
        return;
    }
    out.append(text, result.ptr);
    if (precision == 0) out += ".0";  // keep the value recognisably real
}

std::string realToString(double value, bool useSpecialFloats, unsigned precision) {
    std::string text;
    appendReal(text, value, useSpecialFloats, precision);
    return text;
}

void writeStringOrThrow(const WriterSettings& settings, const Json::Value& root, std::string& out) {
    out.clear();
    if (root.isNull()) return;
    TreeWriter(settings, out).writeRoot(root);
}

bool writeString(const WriterSettings& settings, const Json::Value& root, std::string& out) noexcept {
    try {
        writeStringOrThrow(settings, root, out);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "VQ JsonCPP Exception in writeValue: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "VQ JsonCPP Unknown Exception in writeValue" << std::endl;
    }
    out.clear();
    return false;
}

namespace testing {
void injectWriteFailure(const char* what) { injectedFailure.store(what, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace VQJson
