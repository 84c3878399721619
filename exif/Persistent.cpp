/*
 * Base behaviour of persistent objects: each assignment is refused, and no properties are
 * declared.
 */
#include "exif/Persistent.h"

#include "exif/Errors.h"

namespace zelk {

void TPersistent::Assign(const TPersistent* source) {
  throw EAssignError(source ? source->ClassName() : "nil", ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

}  // namespace zelk
