#pragma once

#include <functional>
#include <map>
#include <string>
#include <typeinfo>

#include "jxf/JXFObject.h"

/// Makes one kind of `Product` for a factory.
template <class Product>
class IJXFCreator {
public:
    virtual ~IJXFCreator() = default;
    virtual JXFSharedPtr<Product> create() = 0;
};

/// The creator of default-constructed objects of `Kind`.
template <class Product, class Kind>
class JXFCreator final : public IJXFCreator<Product> {
public:
    JXFSharedPtr<Product> create() override { return jxfMake<Kind>(); }

    /// Registers the class under its run-time type name and under `Kind::className`.
    static void registerWith(void (*registerType)(const char*, IJXFCreator<Product>*)) {
        static constinit JXFCreator creator;
        for (const char* name : {typeid(Kind).name(), Kind::className}) registerType(name, &creator);
    }

    static void unregisterWith(IJXFCreator<Product>* (*unregisterType)(const char*)) {
        for (const char* name : {typeid(Kind).name(), Kind::className}) unregisterType(name);
    }
};

/// Creators by case-sensitive name; it does not own them. It has no lock: register while no other thread creates.
template <class Product>
class JXFFactory {
public:
    /// The first registration of a name stays.
    void add(const char* name, IJXFCreator<Product>* creator) {
        if (name && creator) creators_.emplace(name, creator);
    }

    /// Hands the name's creator back, or null when there is none.
    IJXFCreator<Product>* remove(const char* name) {
        if (!name) return nullptr;
        const auto entry = creators_.extract(name);
        return entry ? entry.mapped() : nullptr;
    }

    /// A new object, or an empty pointer for an unknown name.
    JXFSharedPtr<Product> create(const char* name) const {
        const auto entry = name ? creators_.find(name) : creators_.end();
        return entry == creators_.end() ? nullptr : entry->second->create();
    }

private:
    std::map<std::string, IJXFCreator<Product>*, std::less<>> creators_;
};
