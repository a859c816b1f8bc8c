#include "jxf/Network/JXFUDPConnection.h"

void JXFUDPConnection::createConnectionString(const JXFConstStringPtr& host, std::uint16_t port, JXFStringPtr& result,
                                              JXFError& error) {
    if (!error.failed()) result = createConnectionString(host, port);
}

void JXFUDPConnection::bind(const JXFConstStringPtr& localAddress, bool asynchronous, JXFError& error) {
    bindNewSocket(JXFSocketImp::UDP, localAddress, asynchronous, error);
    if (error.failed()) return;
    bound_ = true;
    watchSocket();
}

void JXFUDPConnection::connect(const JXFConstStringPtr& remoteAddress, bool asynchronous, unsigned timeoutMs,
                               JXFError& error) {
    if (!bound_) bind({}, asynchronous, error);
    if (error.failed()) return;
    if (!remoteAddress || remoteAddress->isEmpty()) return disconnect(error);

    JXFStringPtr host;
    std::uint16_t port = 0;
    parseConnectionString(remoteAddress, host, port, error);
    socket()->connect(host, port, timeoutMs, error);
    if (error.failed()) return;
    connected_ = true;
    watchSocket();
}

void JXFUDPConnection::disconnect(JXFError& error) {
    auto fresh = openSocket(JXFSocketImp::UDP, isAsynchronous(), error);
    if (!fresh) return;
    setUnderlyingSocket(std::move(fresh));
    connected_ = false;
}

void JXFUDPConnection::shutdown() {
    closeSocket();
    bound_ = connected_ = false;
}

template <class Operation>
int JXFUDPConnection::transfer(ErrorSource source, Operation operation) {
    JXFError error;
    int count = 0;
    if (socket())
        operation(count, error);
    else
        error = JXFCommonErrors::FND_commonUnknownError;
    return report(count, error, source);
}

int JXFUDPConnection::read(char* buffer, int length) {
    return transfer(ReadError, [&](int& count, JXFError& error) { socket()->read(buffer, length, count, error); });
}

int JXFUDPConnection::write(const char* buffer, int length) {
    return transfer(WriteError, [&](int& count, JXFError& error) { socket()->write(buffer, length, count, error); });
}

int JXFUDPConnection::readFrom(char* buffer, int length, JXFStringPtr& from) {
    return transfer(ReadError, [&](int& count, JXFError& error) {
        JXFStringPtr host;
        std::uint16_t port = 0;
        socket()->readFrom(buffer, length, count, host, port, error);
        if (count > 0) createConnectionString(host, port, from, error);
    });
}

int JXFUDPConnection::writeTo(const char* buffer, int length, const JXFConstStringPtr& to) {
    return transfer(WriteError, [&](int& count, JXFError& error) {
        JXFStringPtr host;
        std::uint16_t port = 0;
        parseConnectionString(to, host, port, error);
        socket()->writeTo(buffer, length, count, host, port, error);
    });
}

int JXFUDPConnection::read(char* buffer, int length, unsigned timeoutMs) {
    const int ready = awaitReady(JXFSocketImp::Readable, timeoutMs);
    return ready > 0 ? read(buffer, length) : ready;
}

int JXFUDPConnection::write(const char* buffer, int length, unsigned timeoutMs) {
    const int ready = awaitReady(JXFSocketImp::Writable, timeoutMs);
    return ready > 0 ? write(buffer, length) : ready;
}

int JXFUDPConnection::readFrom(char* buffer, int length, JXFStringPtr& from, unsigned timeoutMs) {
    const int ready = awaitReady(JXFSocketImp::Readable, timeoutMs);
    return ready > 0 ? readFrom(buffer, length, from) : ready;
}

int JXFUDPConnection::writeTo(const char* buffer, int length, const JXFConstStringPtr& to, unsigned timeoutMs) {
    const int ready = awaitReady(JXFSocketImp::Writable, timeoutMs);
    return ready > 0 ? writeTo(buffer, length, to) : ready;
}

void JXFUDPConnection::processEvent(JXFSharedPtr<JXFEvent> event) {
    if (!isFromCurrentSocket(*event)) return;
    if (event->eventCode() == JXFSocketImp::ErrorEvent)
        postMessage(ErrorEvent, {}, PollError);
    else
        postMessage(event->eventCode() == JXFSocketImp::ReadEvent ? ReadEvent : WriteEvent);
}
