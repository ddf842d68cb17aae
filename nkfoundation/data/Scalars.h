// Booleans and null: immortal singletons compared by identity.
#pragma once

#include "nkfoundation/base/INKType.h"

namespace nkfoundation::data {

class INKBool : public INKType {
public:
    virtual bool BoolValue() const = 0;
};

class INKNull : public INKType {};

class Bool final : public INKBool {
public:
    explicit Bool(bool value) : value_(value ? 1 : 0) {}

    // "true" or "false".
    void Describe(INKStringAppender& appender) const override;
    bool BoolValue() const override { return value_ != 0; }

private:
    uint8_t value_;
};

// Stands for null inside lists and maps.
class Nil final : public INKNull {
public:
    // "null".
    void Describe(INKStringAppender& appender) const override;
};

Bool* True();
Bool* False();
Bool* GetBool(bool flag);
Nil* NilValue();

} // namespace nkfoundation::data
