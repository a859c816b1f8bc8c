#pragma once

#include <typeinfo>

#include "jxf/JXFExport.h"
#include "jxf/JXFRefCounter.h"
#include "jxf/JXFSharedPtr.h"
#include "jxf/JXFWeakPtr.h"

/// The root of every counted class. Derive from it virtually, create with `jxfMake` and hold with `JXFSharedPtr`.
///
/// An object may also live on the stack or inside another object, as long as no `JXFSharedPtr` adopts it.
/// Objects work before `jxfInit` and after `jxfDestroy`.
class JXF_API JXFObject : public JXFRefCounter {
public:
    JXFObject();
    /// A copy is a new object: it shares neither owners nor weak pointers with the original.
    JXFObject(const JXFObject&) : JXFObject() {}
    JXFObject& operator=(const JXFObject&) { return *this; }
    ~JXFObject() override;

    /// The name of the object's class. Any thread; the text stays valid for the life of the process.
    const char* toString() const { return toString(0); }

    /// With `detail` 0, the name of the class. Otherwise a description for diagnostics, which the object owns and
    /// keeps until the next detailed call; only one thread at a time may ask for that.
    virtual const char* toString(int detail) const;

    const std::type_info& jxfRuntimeType() const { return typeid(*this); }

protected:
    /// The text last given to `setStringRepresentation`, or null.
    virtual const char* stringRepresentation() const;
    /// Keeps a copy of `text` (which may be null) for an override of `toString` to return.
    virtual void setStringRepresentation(const char* text) const;

private:
    mutable char* stringRepresentation_ = nullptr;
};
