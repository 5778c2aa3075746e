#include "platform/cf/cf_boolean.h"

#include "platform/cf/cf_object.h"

struct CFBooleanObject : quelo::cf::Object {
  explicit CFBooleanObject(bool v) : Object(quelo::cf::kBooleanTypeID, true), value(v) {}

  // The two booleans are distinct constants, so identity decides.
  bool EqualsSameType(const Object& other) const override { return this == &other; }

  const bool value;
};

namespace {
// Function-local statics so that other static initialisers may use them.
CFBooleanRef TrueObject() {
  static const CFBooleanObject object(true);
  return &object;
}
CFBooleanRef FalseObject() {
  static const CFBooleanObject object(false);
  return &object;
}
}  // namespace

const CFBooleanRef kCFBooleanTrue = TrueObject();
const CFBooleanRef kCFBooleanFalse = FalseObject();

CFTypeID CFBooleanGetTypeID() { return quelo::cf::kBooleanTypeID; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) { return boolean != nullptr && boolean->value; }
