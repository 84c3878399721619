/*
 * Default behaviour for persistent objects: assignment raises an error naming both classes, and no
 * properties are declared.
 */
#include "exif/base/Persistent.h"

#include "exif/base/Errors.h"

namespace zelk {

void TPersistent::Assign(const TPersistent* source) {
  throw EAssignError(source ? source->ClassName() : "nil", ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

}  // namespace zelk
