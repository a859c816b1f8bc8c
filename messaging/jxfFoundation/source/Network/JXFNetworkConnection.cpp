/*
 * Gives connections their default behaviour and keeps the factory that creates them by name.
 * Operations that need a real transport report FND_commonNotSupported here, while the address and
 * linger options are merely stored. Sockets are handed on to JXFFastSocketManager to be watched.
 * The factory exists only between jxfInternalInit and jxfInternalDestroy, and outside that time
 * its functions do nothing or return null.
 */
#include "jxf/Network/JXFNetworkConnection.h"

#include <utility>

#include "JXFFastSocketManager.h"

const char* const JXFNetworkConnection::ConnectEvent = "JXFNetworkConnection::ConnectEvent";
const char* const JXFNetworkConnection::ConnectionFailureEvent = "JXFNetworkConnection::ConnectionFailureEvent";
const char* const JXFNetworkConnection::ReadEvent = "JXFNetworkConnection::ReadEvent";
const char* const JXFNetworkConnection::WriteEvent = "JXFNetworkConnection::WriteEvent";
const char* const JXFNetworkConnection::DisconnectEvent = "JXFNetworkConnection::DisconnectEvent";
const char* const JXFNetworkConnection::IncomingConnectionEvent = "JXFNetworkConnection::IncomingConnectionEvent";
const char* const JXFNetworkConnection::ErrorEvent = "JXFNetworkConnection::ErrorEvent";

namespace {

// Null from the start without any run-time initialisation, so code that runs before
// jxfInternalInit finds null and not an unset pointer.
constinit JXFFactory<JXFNetworkConnection>* factory = nullptr;

// Overwrites any error already there. The result is an empty value of its type: a null pointer, 0
// or false, or nothing for void.
template <class Result = void>
Result refuse(JXFError& error) {
    error = JXFCommonErrors::FND_commonNotSupported;
    return Result();
}

// Keeps an earlier error, so that in a chain of calls the caller sees the first failure and not
// this one.
template <class Result = void>
Result refuseUnlessFailed(JXFError& error) {
    return error.failed() ? Result() : refuse<Result>(error);
}

}  // namespace

// The shorter forms fill in false and then 0 and pass on to the longest one, each stopping at an
// error that has already failed.
void JXFNetworkConnection::connect(const JXFConstStringPtr& connectionString, JXFError& error) {
    if (!error.failed()) connect(connectionString, false, error);
}

void JXFNetworkConnection::connect(const JXFConstStringPtr& connectionString, bool asynchronous, JXFError& error) {
    if (!error.failed()) connect(connectionString, asynchronous, 0, error);
}

void JXFNetworkConnection::connect(const JXFConstStringPtr&, bool, unsigned, JXFError& error) { refuse(error); }

void JXFNetworkConnection::bind(const JXFConstStringPtr&, bool, JXFError& error) { refuseUnlessFailed(error); }

void JXFNetworkConnection::listen(JXFError& error) { refuseUnlessFailed(error); }

JXFSharedPtr<JXFNetworkConnection> JXFNetworkConnection::accept(JXFError& error) {
    return refuseUnlessFailed<JXFSharedPtr<JXFNetworkConnection>>(error);
}

JXFSharedPtr<JXFNetworkConnection> JXFNetworkConnection::accept(unsigned, JXFError& error) {
    // The count is ignored. The qualified name calls this class's own accept, even if a derived
    // class has overridden it.
    return JXFNetworkConnection::accept(error);
}

JXFSharedPtr<JXFIPAddress> JXFNetworkConnection::localAddress(JXFError& error) const {
    return refuseUnlessFailed<JXFSharedPtr<JXFIPAddress>>(error);
}

JXFSharedPtr<JXFIPAddress> JXFNetworkConnection::remoteAddress(JXFError& error) const {
    return refuseUnlessFailed<JXFSharedPtr<JXFIPAddress>>(error);
}

// The option setters only remember the value; nothing is applied to a socket here. After an
// earlier error the old value stays.
void JXFNetworkConnection::setReuseAddr(bool on, JXFError& error) {
    if (!error.failed()) reuseAddr_ = on;
}

void JXFNetworkConnection::setReusePort(bool on, JXFError& error) {
    if (!error.failed()) reusePort_ = on;
}

void JXFNetworkConnection::setLinger(bool on, unsigned time, JXFError& error) {
    if (error.failed()) return;
    lingerOn_ = on;
    lingerTime_ = time;
}

bool JXFNetworkConnection::linger(unsigned& time) const {
    // The time is filled in even when lingering is off, so the return value decides whether it
    // counts.
    time = lingerTime_;
    return lingerOn_;
}

void JXFNetworkConnection::setExclusiveAddrUse(bool on, JXFError& error) {
    if (!error.failed()) exclusiveAddrUse_ = on;
}

void JXFNetworkConnection::setRecvBufferSize(unsigned, JXFError& error) { refuse(error); }

unsigned JXFNetworkConnection::recvBufferSize(JXFError& error) { return refuse<unsigned>(error); }

void JXFNetworkConnection::setSendBufferSize(unsigned, JXFError& error) { refuse(error); }

unsigned JXFNetworkConnection::sendBufferSize(JXFError& error) { return refuse<unsigned>(error); }

void JXFNetworkConnection::setKeepAlive(bool, JXFError& error) { refuse(error); }

bool JXFNetworkConnection::keepAlive(JXFError& error) { return refuse<bool>(error); }

void JXFNetworkConnection::postMessage(const char* eventID, JXFSharedPtr<JXFObject> data, unsigned parameter) {
    sendEvent(eventID, std::move(data), parameter);
}

void JXFNetworkConnection::addSocketToRunLoop(const JXFSharedPtr<JXFSocketImp>& socket) {
    // The manager keeps the socket alive until it is removed or the manager is closed. It ignores
    // a socket that is not a JXFSocketImp_NSPR or has no descriptor yet.
    JXFFastSocketManager::addSocket(socket);
}

void JXFNetworkConnection::removeSocketFromRunLoop(const JXFSharedPtr<JXFSocketImp>& socket) {
    // The watch is found by the socket's descriptor, so remove the socket before closing it. The
    // call can block until a wait under way on the loop's set has ended.
    JXFFastSocketManager::removeSocket(socket);
}

void JXFNetworkConnectionFactory::registerNetworkConnectionType(const char* name,
                                                                IJXFNetworkConnectionCreator* creator) {
    // A registration made before jxfInternalInit is dropped without notice, so initialise first.
    if (factory) factory->add(name, creator);
}

IJXFNetworkConnectionCreator* JXFNetworkConnectionFactory::unregisterNetworkConnectionType(const char* name) {
    return factory ? factory->remove(name) : nullptr;
}

JXFSharedPtr<JXFNetworkConnection> JXFNetworkConnectionFactory::createConnection(const char* name) {
    return factory ? factory->create(name) : nullptr;
}

void JXFNetworkConnectionFactory::jxfInternalInit() {
    // A repeated call keeps the existing factory and the types registered with it.
    if (!factory) factory = new JXFFactory<JXFNetworkConnection>;
}

// The pointer is cleared before the factory is deleted, so anything that calls back during the
// deletion finds none. A second call deletes null, which does nothing, and a later jxfInternalInit
// starts with an empty factory.
void JXFNetworkConnectionFactory::jxfInternalDestroy(int) { delete std::exchange(factory, nullptr); }
