#pragma once
// bg::Value: the tagged value the bridge keeps settings in, and the registry of
// value types that can be written to and read back from text.
#include <cstdint>
#include <string>

namespace bg {

class Value
{
public:
    // Built-in type ids; registered types use their own ids (31 and up).
    enum BuiltinType { TypeNone = 0, TypeInt = 1, TypeBool = 2, TypeText = 3 };

    Value() = default;
    Value(int v);
    Value(bool v);
    Value(const char* v);
    Value(const std::string& v);
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    virtual ~Value() = default;

    int type() const { return type_; }
    bool isNull() const { return type_ == TypeNone; }

    int toInt(int def = 0) const;
    bool toBool(bool def = false) const;
    std::string toStdString(const std::string& def = std::string()) const;

    // Text form "[name]payload" (or "[name:extra]payload") of the value.
    virtual std::string write() const;
    // Parses a text form; false when the text is not one. Unknown names fail.
    virtual bool read(const std::string& text);

    // Raw payload, used by the registered writers and readers.
    int64_t intPayload() const { return i_; }
    double realPayload(int idx) const { return (idx >= 0 && idx < 4) ? d_[idx] : 0.0; }
    const std::string& textPayload() const { return s_; }
    void setPayload(int type, int64_t i, const double d[4], const std::string& s);
    void clear();

protected:
    // "<variant>" form: the raw text after the prefix becomes a text value.
    void fast_set(const std::string& text);

    // Reading as the value classes of registered types do it: texts shorter
    // than 4 characters fail; "<variant>..." is taken through fast_set;
    // "<null>..." and texts without "]" fail; anything else goes to the
    // generic reader (Value::read).
    bool readTagged(const std::string& text);

    int type_ = TypeNone;
    int64_t i_ = 0;
    double d_[4] = {0, 0, 0, 0};
    std::string s_;
};

using ValueWriter = std::string (*)(const Value& v);
// type text is what stood between "[" and "]", rest what follows "]".
// Returns a new value (owned by the caller) or nullptr.
using ValueReader = Value* (*)(const std::string& typeText, const std::string& rest);

// Registers a value type. Returns false when the id or name is taken already.
bool regist_value_type(int id, const char* name, ValueWriter write, ValueReader read);
// The writer registered for an id, or nullptr.
ValueWriter registered_writer(int id);

} // namespace bg
