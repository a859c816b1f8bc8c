#pragma once

/// The one instance of `T`, made on first use and never destroyed: the library may be used from the destructors of a
/// host's static objects, and from threads that are still running while the process exits.
template <class T>
T& jxfProcessWide() {
    static T* const instance = new T;
    return *instance;
}
