// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/job_protocol.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------- names

template <typename T>
struct Named {
    // One row pairing an enum value with the name it has in a protocol line. The same table serves
    // writing (NameOf) and reading (ValueOf), so a name written on one side reads back to the same
    // value on the other.
    T value;
    const char* name;
};

// These names are what the lines carry. Renaming one makes lines that hold the old name unreadable
// to a reader with the new table.
constexpr std::array<Named<JobOutcome>, 3> kOutcomes{{
    {JobOutcome::kDone, "done"},
    {JobOutcome::kFailed, "failed"},
    {JobOutcome::kStopped, "stopped"},
}};

constexpr std::array<Named<EntryOutcome>, 3> kEntryOutcomes{{
    {EntryOutcome::kPending, "pending"},
    {EntryOutcome::kDone, "done"},
    {EntryOutcome::kFailed, "failed"},
}};

// The count in the type has to be raised with each row added; more rows than the count do not
// compile.
constexpr std::array<Named<WorkerFailure>, 20> kSteps{{
    {WorkerFailure::kNone, "none"},
    {WorkerFailure::kOpenInput, "openInput"},
    {WorkerFailure::kStreamInfo, "streamInfo"},
    {WorkerFailure::kDecoder, "decoder"},
    {WorkerFailure::kOutputContext, "outputContext"},
    {WorkerFailure::kOutputStreams, "outputStreams"},
    {WorkerFailure::kOpenOutput, "openOutput"},
    {WorkerFailure::kHeader, "header"},
    {WorkerFailure::kEncoder, "encoder"},
    {WorkerFailure::kDecode, "decode"},
    {WorkerFailure::kWrite, "write"},
    {WorkerFailure::kTrailer, "trailer"},
    {WorkerFailure::kRead, "read"},
    {WorkerFailure::kEncode, "encode"},
    {WorkerFailure::kAudioChannels, "audioChannels"},
    {WorkerFailure::kNothingWritten, "nothingWritten"},
    {WorkerFailure::kPlaceOutput, "placeOutput"},
    {WorkerFailure::kInputRefused, "inputRefused"},
    {WorkerFailure::kContainerCodec, "containerCodec"},
    {WorkerFailure::kSegmentRefused, "segmentRefused"},
}};

// "decoder" and "stopped" also appear in other tables. This does no harm, because each field is
// looked up only in its own table.
constexpr std::array<Named<MediaRefusal>, 9> kRefusals{{
    {MediaRefusal::kNone, "none"},
    {MediaRefusal::kStopped, "stopped"},
    {MediaRefusal::kCannotOpen, "cannotOpen"},
    {MediaRefusal::kNoVideo, "noVideo"},
    {MediaRefusal::kNoStreamInfo, "noStreamInfo"},
    {MediaRefusal::kDecoder, "decoder"},
    {MediaRefusal::kOutOfMemory, "outOfMemory"},
    {MediaRefusal::kNoPlayableDuration, "noPlayableDuration"},
    {MediaRefusal::kNoPicture, "noPicture"},
}};

// A linear scan, since the tables hold at most 20 rows. A value missing from the table is written
// as "unknown", which no table holds, so ParseJobLine refuses a line that carries it.
template <typename T, size_t N>
const char* NameOf(const std::array<Named<T>, N>& table, T value) {
    for (const Named<T>& row : table) {
        if (row.value == value) {
            return row.name;
        }
    }
    return "unknown";
}

// An exact, case-sensitive match: "Done" does not read as JobOutcome::kDone. Any name that is not
// listed gives nullopt.
template <typename T, size_t N>
std::optional<T> ValueOf(const std::array<Named<T>, N>& table, std::string_view name) {
    for (const Named<T>& row : table) {
        if (name == row.name) {
            return row.value;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- writing

// One JSON object, written field by field.
class ObjectWriter {
  public:
    // text_ holds the object without its closing brace; starting it at "{" lets Key tell the first
    // field (size 1) from the rest.
    ObjectWriter() { text_ = "{"; }

    ObjectWriter& Text(const char* key, std::string_view value) {
        Key(key);
        Quote(value);
        return *this;
    }
    // Int fields are passed as int64_t{...} because a plain int converts equally well to int64_t
    // and to double, so the call would be ambiguous between the two overloads.
    ObjectWriter& Number(const char* key, int64_t value) {
        Key(key);
        text_ += std::to_string(value);
        return *this;
    }
    // std::to_chars with no format writes the shortest text that reads back to the same double,
    // e.g. 29.97 as "29.97" and 30.0 as "30". A reader then sees "30" as a whole number, which
    // Real accepts all the same. 64 bytes hold any such text.
    ObjectWriter& Number(const char* key, double value) {
        Key(key);
        char digits[64];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, written.ptr);
        return *this;
    }
    ObjectWriter& Flag(const char* key, bool value) {
        Key(key);
        text_ += value ? "true" : "false";
        return *this;
    }
    // An empty list is written as [].
    ObjectWriter& Texts(const char* key, const std::vector<std::string>& values) {
        Key(key);
        text_ += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0) {
                text_ += ',';
            }
            Quote(values[i]);
        }
        text_ += ']';
        return *this;
    }
    // Returns a copy with the brace closed and leaves text_ as it was, so it can be called again.
    std::string Done() { return text_ + "}"; }

  private:
    // A comma goes before every key but the first; text_ longer than "{" means a field is already
    // written.
    void Key(const char* key) {
        if (text_.size() > 1) {
            text_ += ',';
        }
        Quote(key);
        text_ += ':';
    }
    void Quote(std::string_view value) {
        text_ += '"';
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '"':
                    text_ += "\\\"";
                    break;
                case '\\':
                    text_ += "\\\\";
                    break;
                case '\n':
                    text_ += "\\n";
                    break;
                case '\r':
                    text_ += "\\r";
                    break;
                case '\t':
                    text_ += "\\t";
                    break;
                default:
                    if (byte < 0x20 || byte == 0x7f) {
                        char escaped[8];
                        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                        text_ += escaped;
                    } else {
                        text_ += c;
                    }
            }
        }
        text_ += '"';
    }

    std::string text_;
};

// These keys must match ReadProgressFields one for one, since the reader refuses a progress line
// that lacks any of them.
void ProgressFields(ObjectWriter& writer, const JobProgress& progress) {
    writer.Number("entry", int64_t{progress.entry})
        .Number("entries", int64_t{progress.entries})
        .Number("percent", int64_t{progress.percent})
        .Number("totalPercent", int64_t{progress.totalPercent})
        .Number("skippedPackets", int64_t{progress.skippedPackets})
        .Number("widthUsed", int64_t{progress.widthUsed})
        .Number("heightUsed", int64_t{progress.heightUsed})
        .Number("frameRateUsed", progress.frameRateUsed)
        .Number("videoBitRateUsed", int64_t{progress.videoBitRateUsed});
}

// ---------------------------------------------------------------- reading

// A JSON value, as much of JSON as the protocol needs and a little more (nested values are read
// and passed over).
struct Value {
    // One struct for every kind: only the members that belong to `kind` mean anything (items for
    // kArray, fields for kObject, text for kText).
    enum class Kind { kNull, kBool, kNumber, kText, kArray, kObject };
    Kind kind = Kind::kNull;
    bool flag = false;
    double number = 0;
    bool whole = false;  // the number was written without a fraction or exponent
    // Set only together with whole. "3.0" and "1e3" are numbers but not whole, so FieldReader::Int
    // refuses them.
    int64_t integer = 0;
    std::string text;
    std::vector<Value> items;
    // std::less<> lets find and count take a const char* key without building a std::string. A key
    // given twice keeps its later value.
    std::map<std::string, Value, std::less<>> fields;
};

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Reads one value and then insists that only whitespace remains, so "{}x" or two objects on
    // one line give nullopt rather than a partial read.
    std::optional<Value> Document() {
        Value value;
        if (!ParseValue(value, 0)) {
            return std::nullopt;
        }
        SkipSpace();
        if (at_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // Bounds the recursion. The top value is depth 0, and each object or array adds one for what
    // it holds. A value deeper than 16 fails the whole document instead of deepening the stack
    // further.
    static constexpr int kMaxDepth = 16;

    // Only the four whitespace characters JSON allows are skipped.
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Skips whitespace first, so separators and closing brackets may have spaces before them.
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Neither skips whitespace nor checks what follows. "truex" takes "true" and leaves x, which
    // then fails at the caller's next Take or at Document's end check.
    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    bool ParseValue(Value& value, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        SkipSpace();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (c == '{') {
            return ParseObject(value, depth);
        }
        if (c == '[') {
            return ParseArray(value, depth);
        }
        if (c == '"') {
            value.kind = Value::Kind::kText;
            return ParseText(value.text);
        }
        // c still holds the character from before Word moved at_, so it tells true from false.
        if (Word("true") || Word("false")) {
            value.kind = Value::Kind::kBool;
            value.flag = c == 't';
            return true;
        }
        if (Word("null")) {
            value.kind = Value::Kind::kNull;
            return true;
        }
        // Anything else is tried as a number. A stray letter gives an empty run of digits and
        // fails there.
        return ParseNumber(value);
    }

    bool ParseObject(Value& value, int depth) {
        value.kind = Value::Kind::kObject;
        // Steps over the '{' that ParseValue has already seen.
        ++at_;
        if (Take('}')) {
            return true;
        }
        do {
            SkipSpace();
            std::string key;
            // Keys must be quoted text. A trailing comma, as in {"a":1,}, fails here because no
            // quote follows it.
            if (at_ >= text_.size() || text_[at_] != '"' || !ParseText(key) || !Take(':')) {
                return false;
            }
            Value field;
            if (!ParseValue(field, depth + 1)) {
                return false;
            }
            value.fields[key] = std::move(field);
        } while (Take(','));
        return Take('}');
    }

    bool ParseArray(Value& value, int depth) {
        value.kind = Value::Kind::kArray;
        // Steps over the '['. A trailing comma, as in [1,], fails because ParseValue on ']' finds
        // no number characters.
        ++at_;
        if (Take(']')) {
            return true;
        }
        do {
            Value item;
            if (!ParseValue(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']');
    }

    // Encodes one code point as UTF-8 in 1 to 4 bytes. Example: U+00E9 is below 0x800, so it
    // becomes 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
    static void AppendUtf8(std::string& text, uint32_t code) {
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xc0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xe0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Needs exactly four hex digits of either case. from_chars on an unsigned type takes no sign,
    // and a shorter run (the end of the text or a non-digit) fails.
    bool ParseHex4(uint32_t& code) {
        if (at_ + 4 > text_.size()) {
            return false;
        }
        const auto parsed = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (parsed.ec != std::errc{} || parsed.ptr != text_.data() + at_ + 4) {
            return false;
        }
        at_ += 4;
        return true;
    }

    // The caller has checked that at_ is on the opening quote. Unescaped control characters below
    // 0x20 refuse the text, as JSON asks; other bytes are copied as they are. Reaching the end
    // without a closing quote returns false.
    bool ParseText(std::string& text) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char escape = text_[at_++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    text += escape;
                    break;
                case 'b':
                    text += '\b';
                    break;
                case 'f':
                    text += '\f';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'u': {
                    uint32_t code = 0;
                    if (!ParseHex4(code)) {
                        return false;
                    }
                    // A pair of surrogates is one character beyond the first plane.
                    if (code >= 0xd800 && code < 0xdc00 && Word("\\u")) {
                        uint32_t low = 0;
                        if (!ParseHex4(low) || low < 0xdc00 || low >= 0xe000) {
                            return false;
                        }
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    }
                    AppendUtf8(text, code);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // Takes the longest run of number characters and requires from_chars to read all of it as a
    // double. from_chars takes no leading '+', so "+1" fails. "nan" and "inf" never start the run,
    // and a value out of double range fails too.
    bool ParseNumber(Value& value) {
        const size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        const std::string_view digits = text_.substr(start, at_ - start);
        if (digits.empty()) {
            return false;
        }
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        const auto parsed = std::from_chars(first, last, value.number);
        if (parsed.ec != std::errc{} || parsed.ptr != last) {
            return false;
        }
        value.kind = Value::Kind::kNumber;
        // Reading the same run as int64_t decides whole. "42" is whole. "42.5" stops at the point
        // and "1e3" at the e, and a run too large for int64_t overflows, so none of these three is
        // whole.
        const auto whole = std::from_chars(first, last, value.integer);
        value.whole = whole.ec == std::errc{} && whole.ptr == last;
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// Reads the fields of one event; false when one is missing or of the wrong kind.
class FieldReader {
  public:
    // Holds a reference, so the Value must outlive the reader, as document does in ParseJobLine.
    explicit FieldReader(const Value& object) : object_(object) {}

    // Each reader method leaves target unchanged and clears ok_ when the key is missing or of
    // another kind, so callers may ignore the returns and ask ok() once at the end. Int also needs
    // a whole number within 32-bit range: 2147483648 is refused.
    bool Int(const char* key, int& target) {
        const Value* value = Find(key, Value::Kind::kNumber);
        if (!value || !value->whole || value->integer < INT32_MIN || value->integer > INT32_MAX) {
            return ok_ = false;
        }
        target = static_cast<int>(value->integer);
        return true;
    }
    // Whole numbers are accepted too, since their kind is kNumber as well.
    bool Real(const char* key, double& target) {
        const Value* value = Find(key, Value::Kind::kNumber);
        if (!value) {
            return ok_ = false;
        }
        target = value->number;
        return true;
    }
    bool Flag(const char* key, bool& target) {
        const Value* value = Find(key, Value::Kind::kBool);
        if (!value) {
            return ok_ = false;
        }
        target = value->flag;
        return true;
    }
    bool Text(const char* key, std::string& target) {
        const Value* value = Find(key, Value::Kind::kText);
        if (!value) {
            return ok_ = false;
        }
        target = value->text;
        return true;
    }
    // A text that names no row of the table clears ok_, just as a missing key does.
    template <typename T, size_t N>
    bool Name(const char* key, const std::array<Named<T>, N>& table, T& target) {
        std::string name;
        if (!Text(key, name)) {
            return false;
        }
        const std::optional<T> value = ValueOf(table, name);
        if (!value) {
            return ok_ = false;
        }
        target = *value;
        return true;
    }
    // target is cleared first. A non-text or unknown item stops the read with ok_ cleared and
    // target holding only the items read so far.
    template <typename T, size_t N>
    bool Names(const char* key, const std::array<Named<T>, N>& table, std::vector<T>& target) {
        const Value* list = Find(key, Value::Kind::kArray);
        if (!list) {
            return ok_ = false;
        }
        target.clear();
        for (const Value& item : list->items) {
            const std::optional<T> value =
                item.kind == Value::Kind::kText ? ValueOf(table, item.text) : std::nullopt;
            if (!value) {
                return ok_ = false;
            }
            target.push_back(*value);
        }
        return true;
    }
    bool Texts(const char* key, std::vector<std::string>& target) {
        const Value* list = Find(key, Value::Kind::kArray);
        if (!list) {
            return ok_ = false;
        }
        target.clear();
        for (const Value& item : list->items) {
            if (item.kind != Value::Kind::kText) {
                return ok_ = false;
            }
            target.push_back(item.text);
        }
        return true;
    }
    // Checks presence only, of any kind, and leaves ok_ as it is.
    bool Has(const char* key) const { return object_.fields.count(key) != 0; }
    bool ok() const { return ok_; }

  private:
    // A missing key and a key of the wrong kind both give nullptr.
    const Value* Find(const char* key, Value::Kind kind) const {
        const auto found = object_.fields.find(key);
        return found != object_.fields.end() && found->second.kind == kind ? &found->second
                                                                           : nullptr;
    }

    const Value& object_;
    bool ok_ = true;
};

// Every key is required; a progress line lacking one is refused by ParseJobLine through ok().
void ReadProgressFields(FieldReader& reader, JobProgress& progress) {
    reader.Int("entry", progress.entry);
    reader.Int("entries", progress.entries);
    reader.Int("percent", progress.percent);
    reader.Int("totalPercent", progress.totalPercent);
    reader.Int("skippedPackets", progress.skippedPackets);
    reader.Int("widthUsed", progress.widthUsed);
    reader.Int("heightUsed", progress.heightUsed);
    reader.Real("frameRateUsed", progress.frameRateUsed);
    reader.Int("videoBitRateUsed", progress.videoBitRateUsed);
}

}  // namespace

// The returned pointers point to string literals in the tables and stay valid for the program's
// life.
const char* JobOutcomeName(JobOutcome outcome) {
    return NameOf(kOutcomes, outcome);
}

const char* EntryOutcomeName(EntryOutcome outcome) {
    return NameOf(kEntryOutcomes, outcome);
}

const char* WorkerFailureName(WorkerFailure step) {
    return NameOf(kSteps, step);
}

const char* MediaRefusalName(MediaRefusal refusal) {
    return NameOf(kRefusals, refusal);
}

// Example for two entries: {"event":"started","protocol":<kJobProtocolVersion>,"entries":2}.
// ParseJobLine passes the protocol number on without comparing it.
std::string JobStartedLine(int entries) {
    return ObjectWriter()
        .Text("event", "started")
        .Number("protocol", int64_t{kJobProtocolVersion})
        .Number("entries", int64_t{entries})
        .Done();
}

// "event" is written first, then the progress fields in ProgressFields' order.
std::string JobProgressLine(const JobProgress& progress) {
    ObjectWriter writer;
    writer.Text("event", "progress");
    ProgressFields(writer, progress);
    return writer.Done();
}

// reason is not part of JobResult; the caller gives it, and it is written beside the result
// fields. Every field goes on every line, because the reader requires all of them but
// writtenFiles. Entries are written as names, in request order.
std::string JobResultLine(const JobResult& result, const std::string& reason) {
    std::vector<std::string> entries;
    for (const EntryOutcome entry : result.entries) {
        entries.emplace_back(EntryOutcomeName(entry));
    }
    return ObjectWriter()
        .Text("event", "result")
        .Text("outcome", JobOutcomeName(result.outcome))
        .Text("written", result.written)
        .Texts("entries", entries)
        .Number("failedEntry", int64_t{result.failedEntry})
        .Text("step", WorkerFailureName(result.step))
        .Number("code", int64_t{result.code})
        .Text("refusal", MediaRefusalName(result.refusal))
        .Text("reason", reason)
        .Number("skippedPackets", int64_t{result.skippedPackets})
        .Number("writtenLengthSec", result.writtenLengthSec)
        .Number("widthUsed", int64_t{result.widthUsed})
        .Number("heightUsed", int64_t{result.heightUsed})
        .Number("frameRateUsed", result.frameRateUsed)
        .Number("videoBitRateUsed", int64_t{result.videoBitRateUsed})
        .Flag("checked", result.checked)
        .Text("check", result.checkFault)
        .Text("checkText", result.checkText)
        .Flag("keptAfterFailedCheck", result.keptAfterFailedCheck)
        .Text("fallbackReason", result.fallbackReason)
        .Texts("notes", result.notes)
        .Texts("writtenFiles", result.writtenFiles)
        .Done();
}

// Strips any run of trailing \n and \r, so "\r\n" endings read the same. A line that is not one
// JSON object, lacks a text "event", names an unknown event or misses or mistypes a field yields
// nullopt. Keys it does not know are ignored.
std::optional<JobEvent> ParseJobLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const std::optional<Value> document = Parser(line).Document();
    if (!document || document->kind != Value::Kind::kObject) {
        return std::nullopt;
    }
    FieldReader reader(*document);
    std::string event;
    if (!reader.Text("event", event)) {
        return std::nullopt;
    }
    JobEvent parsed;
    if (event == "started") {
        parsed.kind = JobEvent::Kind::kStarted;
        // A started line fills only protocol and entries; the other JobEvent members keep their
        // defaults.
        reader.Int("protocol", parsed.protocol);
        reader.Int("entries", parsed.entries);
    } else if (event == "progress") {
        parsed.kind = JobEvent::Kind::kProgress;
        ReadProgressFields(reader, parsed.progress);
    } else if (event == "result") {
        parsed.kind = JobEvent::Kind::kResult;
        JobResult& result = parsed.result;
        // The returns are ignored here; any failure is caught by the single ok() check after the
        // branches.
        reader.Name("outcome", kOutcomes, result.outcome);
        reader.Text("written", result.written);
        reader.Names("entries", kEntryOutcomes, result.entries);
        reader.Int("failedEntry", result.failedEntry);
        reader.Name("step", kSteps, result.step);
        reader.Int("code", result.code);
        reader.Name("refusal", kRefusals, result.refusal);
        reader.Text("reason", parsed.reason);
        reader.Int("skippedPackets", result.skippedPackets);
        reader.Real("writtenLengthSec", result.writtenLengthSec);
        reader.Int("widthUsed", result.widthUsed);
        reader.Int("heightUsed", result.heightUsed);
        reader.Real("frameRateUsed", result.frameRateUsed);
        reader.Int("videoBitRateUsed", result.videoBitRateUsed);
        reader.Flag("checked", result.checked);
        reader.Text("check", result.checkFault);
        reader.Text("checkText", result.checkText);
        reader.Flag("keptAfterFailedCheck", result.keptAfterFailedCheck);
        reader.Text("fallbackReason", result.fallbackReason);
        reader.Texts("notes", result.notes);
        // Every file placed (several for separate segments); a line without it placed `written`.
        if (reader.Has("writtenFiles")) {
            reader.Texts("writtenFiles", result.writtenFiles);
        } else if (!result.written.empty()) {
            result.writtenFiles = {result.written};
        }
    } else {
        return std::nullopt;
    }
    // One missing or mistyped field in any branch refuses the whole line, so a half-filled event
    // is never returned.
    if (!reader.ok()) {
        return std::nullopt;
    }
    return parsed;
}
