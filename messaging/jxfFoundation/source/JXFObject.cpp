#include "jxf/JXFObject.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Diagnostics/JXFCrashHandler.h"
#include "Diagnostics/JXFLeakCheck.h"
#include "JXFProcessWide.h"
#include "JXFTypeNames.h"
#include "jxf/JXFMemoryContainer.h"

namespace {

/// Demangles each class name once and keeps it, so that any thread can have one without touching the object.
class ReadableTypeNames {
public:
    const char* of(const std::type_info& type) {
        const std::lock_guard lock(mutex_);
        auto entry = names_.find(type.name());
        if (entry == names_.end()) entry = names_.emplace(type.name(), demangle(type.name())).first;
        return entry->second.c_str();
    }

private:
    static std::string demangle(const char* name) {
        const JXFMemoryContainer readable(abi::__cxa_demangle(name, nullptr, nullptr, nullptr));
        return readable.memory() ? static_cast<const char*>(readable.memory()) : name;
    }

    std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> names_;
};

}  // namespace

const char* jxfReadableTypeName(const std::type_info& type) { return jxfProcessWide<ReadableTypeNames>().of(type); }

JXFObject::JXFObject() {
    // A thread that the library did not start gets its stack for the crash handler with its first object of ours.
    JXFCrashHandler::prepareThread();
    jxfLeakCheckRegister(this);
}

JXFObject::~JXFObject() {
    std::free(stringRepresentation_);
    jxfLeakCheckUnregister(this);
}

const char* JXFObject::toString(int detail) const {
    const char* name = jxfReadableTypeName(jxfRuntimeType());
    if (detail == 0) return name;

    char references[100];
    std::snprintf(references, sizeof references, "@%p (%u/%ld strong/weak refs)", static_cast<const void*>(this),
                  strongReferenceCount(), lifelineUseCount());
    setStringRepresentation((std::string(name) + references).c_str());
    return stringRepresentation();
}

const char* JXFObject::stringRepresentation() const { return stringRepresentation_; }

void JXFObject::setStringRepresentation(const char* text) const {
    // Copied first: `text` may be the current representation.
    std::free(std::exchange(stringRepresentation_, text ? strdup(text) : nullptr));
}
