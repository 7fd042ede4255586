/*
 * Implements bg::Value's conversions and text form, plus a process-wide registry mapping type ids
 * to a name, writer and reader. Int, bool and text forms are handled inline. For other ids, write
 * uses the registered writer, and read finds a reader by the name before any ":" in the bracketed
 * type text. The registry is a function-local static guarded by its own mutex.
 */
#include "bridge/bgvalue.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

namespace bg {

namespace {
// One registered type: the name matched against the type text, and its writer and reader.
struct Entry
{
    std::string name;
    ValueWriter write;
    ValueReader read;
};
struct Registry
{
    std::mutex lock;
    std::map<int, Entry> byId;
};
// A function-local static exists before first use, so registration during static initialisation of
// other translation units finds it constructed.
Registry& registry()
{
    static Registry r;
    return r;
}
// A whole text holding one decimal int (leading white space and a sign
// allowed); a number outside the int range is not one.
bool parseInt(const std::string& text, int* out)
{
    const char* p = text.c_str();
    char* end = nullptr;
    // Reset so that ERANGE reflects only this call.
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // The size check refuses text with an embedded NUL, where c_str would stop early. "12x" stops
    // at 'x' and fails; " -5" gives -5; "3000000000" fits long long but not int, so it fails.
    if (end == p || *end != '\0' || size_t(end - p) != text.size() || errno == ERANGE ||
        v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = int(v);
    return true;
}
} // namespace

Value::Value(int v) : type_(TypeInt), i_(v) {}
Value::Value(bool v) : type_(TypeBool), i_(v ? 1 : 0) {}
Value::Value(const char* v) : type_(TypeText), s_(v ? v : "") {}
Value::Value(const std::string& v) : type_(TypeText), s_(v) {}

int Value::toInt(int def) const
{
    switch (type_) {
    case TypeInt:
    case TypeBool:
        return static_cast<int>(i_);
    case TypeText: {
        int v = 0;
        // "42" gives 42; "4.2" or "" gives def.
        return parseInt(s_, &v) ? v : def;
    }
    default:
        return def;
    }
}

bool Value::toBool(bool def) const
{
    switch (type_) {
    case TypeInt:
    case TypeBool:
        return i_ != 0;
    case TypeText:
        // Only these exact spellings count: "TRUE" or "yes" gives def.
        if (s_ == "true" || s_ == "1") return true;
        if (s_ == "false" || s_ == "0") return false;
        return def;
    default:
        return def;
    }
}

std::string Value::toStdString(const std::string& def) const
{
    switch (type_) {
    case TypeText:
        return s_;
    case TypeInt:
        return std::to_string(i_);
    case TypeBool:
        return i_ ? "true" : "false";
    default:
        return def;
    }
}

std::string Value::write() const
{
    switch (type_) {
    case TypeInt:
        return "[int]" + std::to_string(i_);
    case TypeBool:
        return std::string("[bool]") + (i_ ? "1" : "0");
    case TypeText:
        return "[text]" + s_;
    default:
        break;
    }
    // A registered type with no writer, or a null value, writes "<null>".
    if (ValueWriter w = registered_writer(type_)) return w(*this);
    return "<null>";
}

bool Value::read(const std::string& text)
{
    // Cleared first, so every false return leaves a null value.
    clear();
    if (text.empty() || text[0] != '[') return false;
    // The first "]" ends the type text, so a text payload may itself contain "]": "[text]a]b"
    // holds "a]b".
    const auto close = text.find(']');
    if (close == std::string::npos) return false;
    const std::string typeText = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (typeText == "int") {
        int v = 0;
        if (!parseInt(rest, &v)) return false;
        type_ = TypeInt;
        i_ = v;
        return true;
    }
    if (typeText == "bool") {
        // "[bool]true" is refused; only the "0" and "1" that write produces are read.
        if (rest != "0" && rest != "1") return false;
        type_ = TypeBool;
        i_ = rest == "1";
        return true;
    }
    if (typeText == "text") {
        type_ = TypeText;
        s_ = rest;
        return true;
    }
    // Registered types are found by the name before any ":" in the type text.
    const std::string name = typeText.substr(0, typeText.find(':'));
    ValueReader reader = nullptr;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        for (const auto& kv : registry().byId) {
            if (kv.second.name == name) {
                reader = kv.second.read;
                break;
            }
        }
    }
    // The reader is called outside the lock, because readers may call registered_writer, which
    // takes the same non-recursive mutex.
    if (!reader) return false;
    Value* v = reader(typeText, rest);
    if (!v) return false;
    // The reader's new value is copied in and freed here. A reader signals unreadable text by
    // returning a value with no type, hence the final check.
    setPayload(v->type_, v->i_, v->d_, v->s_);
    delete v;
    return type_ != TypeNone;
}

void Value::setPayload(int type, int64_t i, const double d[4], const std::string& s)
{
    type_ = type;
    i_ = i;
    // A null array zeroes all four doubles.
    for (int k = 0; k < 4; ++k) d_[k] = d ? d[k] : 0.0;
    s_ = s;
}

void Value::clear()
{
    type_ = TypeNone;
    i_ = 0;
    for (double& x : d_) x = 0;
    s_.clear();
}

bool Value::readTagged(const std::string& text)
{
    clear();
    if (text.size() < 4) return false;
    static const std::string variantPrefix = "<variant>";
    if (text.compare(0, variantPrefix.size(), variantPrefix) == 0) {
        // Everything after the prefix becomes the text, unparsed: "<variant>[int]3" holds the text
        // "[int]3".
        fast_set(text.substr(variantPrefix.size()));
        return true;
    }
    if (text.find(']') == std::string::npos || text.compare(0, 6, "<null>") == 0) return false;
    return Value::read(text);
}

void Value::fast_set(const std::string& text)
{
    type_ = TypeText;
    i_ = 0;
    s_ = text;
}

bool regist_value_type(int id, const char* name, ValueWriter write, ValueReader read)
{
    // Ids up to TypeText are built-in and refused. A taken id or name is refused too, so the first
    // registration wins.
    if (!name || !write || !read || id <= Value::TypeText) return false;
    std::lock_guard<std::mutex> g(registry().lock);
    if (registry().byId.count(id)) return false;
    for (const auto& kv : registry().byId)
        if (kv.second.name == name) return false;
    registry().byId[id] = Entry{name, write, read};
    return true;
}

ValueWriter registered_writer(int id)
{
    std::lock_guard<std::mutex> g(registry().lock);
    auto it = registry().byId.find(id);
    return it == registry().byId.end() ? nullptr : it->second.write;
}

} // namespace bg
