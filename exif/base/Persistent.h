#pragma once
// Objects that can be copied from one another (Assign) and stored by an
// object filer as named binary properties (DefineProperties).

#include <functional>
#include <string>

#include "exif/base/Streams.h"

namespace zelk {

// Writes or reads an object's properties. An object declares each of its
// binary properties once; the filer decides whether it calls the reader (when
// loading and the property was stored) or the writer (when saving and
// hasData is true).
class TFiler {
public:
  using TStreamProc = std::function<void(TStream&)>;
  virtual ~TFiler() = default;
  virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& readData, const TStreamProc& writeData,
                                    bool hasData) = 0;
};

class TPersistent {
public:
  virtual ~TPersistent() = default;
  // The class name shown in the assignment error.
  virtual std::string ClassName() const = 0;
  // Copies source into this object. This base accepts no source and raises
  // EAssignError ("<source> kann nicht zu <this> zugewiesen werden"; a null
  // source is named "nil"); classes override it for the sources they know.
  virtual void Assign(const TPersistent* source);
  // Declares the object's binary properties to a filer. None here.
  virtual void DefineProperties(TFiler& filer);
};

}  // namespace zelk
