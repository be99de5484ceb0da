/*
 * Reduces a JSON text to one canonical byte string, so that two texts can be compared by value
 * with a plain byte comparison. A single forward pass does it by recursive descent: value() picks
 * a reader from the next character, and that reader advances the shared position and appends its
 * token to the buffer its caller passed in. A value that cannot be read fails the whole pass and
 * gives an empty result, so half-built output never gets out. Differences of spelling drop out on
 * the way: whitespace, member order, escapes, and how a number is written.
 */
#include "launch/json_values.h"

#include <QUtf8StringView>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Deeper than the JSON reader takes (1024), so its documents always fit; the bound on the recursion.
constexpr int deepestNesting = 1100;
// An exponent of more digits is far outside a double's range: no reader keeps such a number.
constexpr qsizetype longestExponent = 9;

// The UTF-16 code units of valid UTF-8, decoded by hand: Qt's decoder drops a byte order mark at the
// start of the text, which is a character of its own inside a JSON string.
void appendUtf16(QByteArrayView utf8, std::u16string& units)
{
    // There is no bounds check on the continuation bytes: the caller must have validated the
    // UTF-8, or a cut-off sequence would be read past the end.
    for (qsizetype index = 0; index < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[index]);
        const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte, 0x0f for three bytes. E2 82 AC gives
        // 0x2, then 0x82, then 0x20AC.
        char32_t point = length == 1 ? lead : lead & (0x3f >> (length - 1));
        for (int next = 1; next < length; ++next)
            point = (point << 6) | (static_cast<unsigned char>(utf8[index + next]) & 0x3f);
        index += length;
        if (point < 0x10000) {
            units += static_cast<char16_t>(point);
        } else {
            // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into
            // D83D and DE00, the same units its escaped form gives.
            units += static_cast<char16_t>(0xd800 + ((point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xdc00 + ((point - 0x10000) & 0x3ff));
        }
    }
}

// Each value becomes a prefix-free token, so concatenated tokens can be compared as they stand:
// n t f for the literals, #<digits>e<exponent>; for a number, s<bytes>:<UTF-16 units> for a
// string, [..] and {<count>:..} around arrays and objects, an object's members sorted by name.
class ValueReader {
public:
    explicit ValueReader(QByteArrayView text)
        : text(text)
    {
    }

    std::optional<QByteArray> document()
    {
        // Skipped only here. Anywhere else outside a string the mark is no whitespace and fails as
        // a value.
        if (text.startsWith("\xef\xbb\xbf"))
            position = 3;
        QByteArray values;
        skipWhitespace();
        if (!value(values, 0))
            return std::nullopt;
        skipWhitespace();
        // Only one top-level value is allowed, so anything but whitespace after it fails the text.
        if (position != text.size())
            return std::nullopt;
        return values;
    }

private:
    bool atEnd() const { return position >= text.size(); }
    // Unchecked: callers must have ruled out atEnd() first.
    char current() const { return text[position]; }
    bool isDigit() const { return !atEnd() && current() >= '0' && current() <= '9'; }

    void skipWhitespace()
    {
        while (!atEnd() && (current() == ' ' || current() == '\t' || current() == '\n' || current() == '\r'))
            ++position;
    }

    // Moves on only when the character matches, so a caller can try alternatives in turn or ignore
    // the result for an optional character.
    bool take(char expected)
    {
        if (atEnd() || current() != expected)
            return false;
        ++position;
        return true;
    }

    bool value(QByteArray& values, int depth)
    {
        // The top-level value has depth 0 and each enclosing array or object adds one, which
        // bounds the stack whatever the text holds.
        if (atEnd() || depth > deepestNesting)
            return false;
        switch (current()) {
        case '{':
            return object(values, depth + 1);
        case '[':
            return array(values, depth + 1);
        case '"':
            return string(values);
        case 't':
            return literal("true", 't', values);
        case 'f':
            return literal("false", 'f', values);
        case 'n':
            return literal("null", 'n', values);
        default:
            return number(values);
        }
    }

    bool literal(QByteArrayView word, char token, QByteArray& values)
    {
        // Compares a prefix only. In "truex" the x is left over, and the caller fails on it
        // because it expects a comma, a closing bracket or the end.
        if (!text.sliced(position).startsWith(word))
            return false;
        position += word.size();
        values += token;
        return true;
    }

    bool object(QByteArray& values, int depth)
    {
        ++position;
        // Members get buffers of their own because they can be written only once all are known and
        // sorted.
        std::vector<std::pair<QByteArray, QByteArray>> members;
        skipWhitespace();
        if (!take('}')) {
            do {
                skipWhitespace();
                std::pair<QByteArray, QByteArray> member;
                // Also refuses a trailing comma: after one, the loop insists on another name.
                if (atEnd() || current() != '"' || !string(member.first))
                    return false;
                skipWhitespace();
                if (!take(':'))
                    return false;
                skipWhitespace();
                if (!value(member.second, depth))
                    return false;
                members.push_back(std::move(member));
                skipWhitespace();
            } while (take(','));
            if (!take('}'))
                return false;
        }
        // A name given twice stays twice: a reader that keeps one of them loses the other.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& left, const auto& right) { return left.first < right.first; });
        // The order is that of the name tokens, length prefix included, not alphabetical; it only
        // has to be the same for both texts.
        values += '{' + QByteArray::number(members.size()) + ':';
        for (const auto& [name, memberValue] : members)
            values += name + memberValue;
        values += '}';
        return true;
    }

    // Elements go straight into the caller's buffer, since their order is part of the value.
    bool array(QByteArray& values, int depth)
    {
        ++position;
        values += '[';
        skipWhitespace();
        if (!take(']')) {
            do {
                skipWhitespace();
                if (!value(values, depth))
                    return false;
                skipWhitespace();
            } while (take(','));
            if (!take(']'))
                return false;
        }
        values += ']';
        return true;
    }

    bool hexDigits(char16_t& unit)
    {
        // The loop below reads four characters without asking for the end.
        if (text.size() - position < 4)
            return false;
        uint number = 0;
        for (const qsizetype end = position + 4; position < end; ++position) {
            const char digit = current();
            uint digitValue = 0;
            if (digit >= '0' && digit <= '9')
                digitValue = static_cast<uint>(digit - '0');
            else if (digit >= 'a' && digit <= 'f')
                digitValue = static_cast<uint>(digit - 'a' + 10);
            else if (digit >= 'A' && digit <= 'F')
                digitValue = static_cast<uint>(digit - 'A' + 10);
            else
                return false;
            number = number * 16 + digitValue;
        }
        unit = static_cast<char16_t>(number);
        return true;
    }

    bool string(QByteArray& values)
    {
        ++position;
        // Code units rather than characters: an escaped lone surrogate is a value of its own.
        std::u16string units;
        qsizetype runStart = position;
        // Unescaped bytes are gathered as a run and decoded together. The validity check here is
        // what appendUtf16 relies on.
        const auto endRun = [&] {
            const QByteArrayView run = text.sliced(runStart, position - runStart);
            if (!QUtf8StringView(run).isValidUtf8())
                return false;
            appendUtf16(run, units);
            return true;
        };
        for (;;) {
            if (atEnd())
                return false;
            const char byte = current();
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // refused as control characters.
            if (static_cast<unsigned char>(byte) < 0x20)
                return false;
            if (byte == '"') {
                if (!endRun())
                    return false;
                ++position;
                break;
            }
            if (byte != '\\') {
                ++position;
                continue;
            }
            if (!endRun())
                return false;
            ++position;
            if (atEnd())
                return false;
            const char escaped = current();
            ++position;
            char16_t unit = 0;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                unit = static_cast<char16_t>(escaped);
                break;
            case 'b':
                unit = u'\b';
                break;
            case 'f':
                unit = u'\f';
                break;
            case 'n':
                unit = u'\n';
                break;
            case 'r':
                unit = u'\r';
                break;
            case 't':
                unit = u'\t';
                break;
            case 'u':
                if (!hexDigits(unit))
                    return false;
                break;
            default:
                return false;
            }
            units += unit;
            // The next run starts behind the escape, otherwise its raw spelling would be added as
            // well.
            runStart = position;
        }
        // The units are copied in the machine's byte order, so the result is for comparing within
        // a process, not for storing. The byte count in front keeps a quote, bracket or NUL in the
        // string from being taken for structure.
        const QByteArray bytes(reinterpret_cast<const char*>(units.data()),
                               static_cast<qsizetype>(units.size() * sizeof(char16_t)));
        values += 's' + QByteArray::number(bytes.size()) + ':' + bytes;
        return true;
    }

    // Collects the digits without the point, and a power of ten to go with them. 1.50e3 gives 150
    // and -2, then 15 and -1 without the trailing zero, then 15 and 2 with the written exponent:
    // #15e2; just as for 1500.
    bool number(QByteArray& values)
    {
        const bool negative = take('-');
        QByteArray digits;
        // A leading zero stands alone: in 012 the 1 is left over and fails in the caller.
        if (take('0')) {
            digits += '0';
        } else {
            if (!isDigit())
                return false;
            while (isDigit())
                digits += text[position++];
        }
        qsizetype exponent = 0;
        if (take('.')) {
            if (!isDigit())
                return false;
            while (isDigit()) {
                digits += text[position++];
                --exponent;
            }
        }
        QByteArray exponentDigits;
        bool exponentNegative = false;
        if (take('e') || take('E')) {
            exponentNegative = take('-');
            if (!exponentNegative)
                take('+');
            if (!isDigit())
                return false;
            while (isDigit())
                exponentDigits += text[position++];
        }
        // 0.05 was gathered as 005 with exponent -2; only the 5 counts.
        while (digits.startsWith('0'))
            digits.remove(0, 1);
        if (digits.isEmpty()) {
            // Zero, with whatever sign or exponent.
            values += "#0;";
            return true;
        }
        while (digits.endsWith('0')) {
            digits.chop(1);
            ++exponent;
        }
        // Padding must go before the length check, so that 1e0000000000005 still reads as 1e5.
        while (exponentDigits.size() > 1 && exponentDigits.startsWith('0'))
            exponentDigits.remove(0, 1);
        // Nine digits at most also keep the conversion and the sum below from overflowing.
        if (exponentDigits.size() > longestExponent)
            return false;
        const qsizetype written = exponentDigits.isEmpty() ? 0 : exponentDigits.toLongLong();
        exponent += exponentNegative ? -written : written;
        values += '#' + QByteArray(negative ? "-" : "") + digits + 'e' + QByteArray::number(exponent) + ';';
        return true;
    }

    QByteArrayView text;
    qsizetype position = 0;
};

}  // namespace

std::optional<QByteArray> jsonValuesOf(QByteArrayView text)
{
    // A reader serves one pass only, as its position is not reset.
    return ValueReader(text).document();
}
