/*
 * Makes the boolean and null singletons, each held by a function-local static Immortal built on
 * first call. Every caller gets the same object for true, false or null.
 */
#include "nkfoundation/data/Scalars.h"

#include "nkfoundation/data/INKStringAppender.h"

namespace nkfoundation::data {

void Bool::Describe(INKStringAppender& appender) const {
    AppendCString(appender, value_ != 0 ? "true" : "false");
}

void Nil::Describe(INKStringAppender& appender) const {
    AppendCString(appender, "null");
}

Bool* True() {
    static const base::Immortal<Bool> instance(true);
    return instance.get();
}

Bool* False() {
    static const base::Immortal<Bool> instance(false);
    return instance.get();
}

Bool* GetBool(bool flag) {
    return flag ? True() : False();
}

Nil* NilValue() {
    static const base::Immortal<Nil> instance;
    return instance.get();
}

} // namespace nkfoundation::data
